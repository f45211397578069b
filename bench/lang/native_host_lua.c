/* bench_native_host_lua: runs one Lua script with the C function hostMix(a, b) registered
 * as a global, the Lua side of the native-call benchmark.
 *   bench_native_host_lua script.lua [args...]
 * Like lua5.4, it puts the script in arg[0] and its arguments in arg[1], arg[2], ...
 * Built against LuaJIT's headers it is bench_native_host_luajit, which runs LuaJIT's
 * interpreter alone, as `luajit -joff` does. */
#include <stdio.h>
#include <lua.h>
#include <lauxlib.h>
#include <lualib.h>
#ifdef BENCH_LUAJIT
#include <luajit.h>
#endif

/* The same arithmetic as host_mix in native_host.cpp, so only the calling cost differs. */
static int host_mix(lua_State *L)
{
    lua_Integer a = luaL_checkinteger(L, 1);
    lua_Integer b = luaL_checkinteger(L, 2);
    lua_pushinteger(L, (a * 31 + b) % 1000003);
    return 1;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s script.lua [args...]\n", argv[0]);
        return 1;
    }
    lua_State *L = luaL_newstate();
    luaL_openlibs(L);
#ifdef BENCH_LUAJIT
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
#endif
    lua_register(L, "hostMix", host_mix);
    lua_createtable(L, argc - 2, 1);
    for (int i = 1; i < argc; i++) {
        lua_pushstring(L, argv[i]);
        lua_rawseti(L, -2, i - 1);
    }
    lua_setglobal(L, "arg");
    int rc = 0;
    if (luaL_dofile(L, argv[1]) != LUA_OK) {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        rc = 2;
    }
    lua_close(L);
    return rc;
}
