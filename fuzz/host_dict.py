#!/usr/bin/env python3
"""host_dict.py: prints the host fuzzer's dictionary: the engine's (ferite.dict), then
every name the native modules register (namespaces, classes, functions, methods and
constants, read from their tables in Engine/), as a call where it is one, and the files
the fuzzer's folder holds."""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ENGINE = os.path.join(os.path.dirname(HERE), "Engine")
ENTRY = re.compile(r'\{"([A-Za-z_][A-Za-z0-9_]*)",\s*([A-Za-z_][A-Za-z0-9_]*)')
NAMED = re.compile(r'(?:register_class|register_handle_class|find_or_register_namespace)\([^"]*"([A-Za-z]+)"'
                   r'|"([A-Za-z]+Event)"|KEY\(([A-Za-z0-9]+)\)')
FILES = ["sound.wav", "broken.wav", "sound.aiff", "image.bmp", "image8.bmp", "assets/music.ogg", "assets/ship_red.png",
         "assets/font.png", "/dev/zero", "127.0.0.1", "localhost"]


def main():
    with open(os.path.join(HERE, "ferite.dict")) as f:
        print(f.read().rstrip("\n"))
    print("# Names of the native modules and the files of the fuzzer's folder.")
    names = {}
    for root, _, files in os.walk(ENGINE):
        for name in sorted(files):
            if name.endswith(".cpp"):
                with open(os.path.join(root, name)) as f:
                    text = f.read()
                for entry, target in ENTRY.findall(text):
                    # A table entry whose second item is a native is something to call.
                    names[entry] = names.get(entry) or target.startswith(("game_engine_", "ferite_"))
                for named, event, key in NAMED.findall(text):
                    names.setdefault(named or event or "KEY_" + key, False)
    for i, (name, callable_) in enumerate(sorted(names.items())):
        print('native_%d="%s%s"' % (i, name, "(" if callable_ else ""))
    for i, name in enumerate(FILES):
        print('file_%d="\\"%s\\""' % (i, name))


if __name__ == "__main__":
    main()
