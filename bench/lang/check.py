"""The CI check: runs every program once at its small size with our engine and Lua 5.4 (and
LuaJIT when given) and fails when their outputs differ. It never times anything.

    check.py FERITE LUA FERITE_NATIVE_HOST LUA_NATIVE_HOST [LUAJIT LUAJIT_NATIVE_HOST]
"""
import subprocess
import sys

import suite

# Far above what the small sizes need; only there so that a hang fails instead of blocking.
TIMEOUT_S = 120


def run(argv):
    try:
        p = subprocess.run(argv, capture_output=True, timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        return None, b"", b"timed out"
    return p.returncode, p.stdout, p.stderr


def main():
    tools = suite.Tools(*sys.argv[1:7])
    skipped = suite.known_failing()
    failures = 0
    for name, _, size in suite.PROGRAMS + [(suite.STARTUP, None, None)]:
        if name in skipped:
            print(f"skip  {name} (known_failing.txt)")
            continue
        fe_cmd, lua_cmd = tools.commands(name, size)
        fe_rc, fe_out, fe_err = run(fe_cmd)
        lua_rc, lua_out, lua_err = run(lua_cmd)
        if lua_rc != 0:
            print(f"FAIL  {name}: Lua exited with {lua_rc}\n{lua_err.decode(errors='replace')}")
            failures += 1
        elif fe_rc != 0 or fe_out != lua_out:
            status = "timed out" if fe_rc is None else f"exited with {fe_rc}"
            print(f"FAIL  {name} at size {size}: ferite {status}")
            print("ferite stdout:\n" + fe_out.decode(errors="replace"))
            print("ferite stderr:\n" + fe_err.decode(errors="replace"))
            print("lua stdout:\n" + lua_out.decode(errors="replace"))
            failures += 1
        else:
            jit_cmd = tools.luajit_command(name, size)
            jit_rc, jit_out, jit_err = run(jit_cmd) if jit_cmd else (0, lua_out, b"")
            if jit_rc != 0 or jit_out != lua_out:
                print(f"FAIL  {name} at size {size}: LuaJIT exited with {jit_rc} or printed otherwise "
                      f"than Lua\n{jit_out.decode(errors='replace')}{jit_err.decode(errors='replace')}")
                failures += 1
            else:
                print(f"ok    {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
