#!/usr/bin/env python3
"""audio_seeds.py DIR: writes the audio fuzzer's seed corpus into DIR (created if missing):
a small file of each format the sound and music loaders take here (WAV, AIFF, Creative
Voice, Ogg Vorbis, FLAC, MP3, MIDI, a ProTracker module), the good and broken files of the
engine's sound tests, and the demo's sounds, each after the byte that picks its extension
as audio_loaders_fuzzer.cpp lists them; and the inputs of fuzz/regressions/audio as they
are. Prints the number of seeds."""
import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "engine", "tools"))
import broken_sounds  # noqa: E402
import sound_formats  # noqa: E402

EXTENSIONS = ["wav", "aiff", "voc", "ogg", "flac", "mp3", "mid", "mod", "xm", "s3m", "it", "bin"]


def midi():
    """One note, a quarter of a second long."""
    events = b"\x00\x90\x3c\x40" + b"\x60\x80\x3c\x00" + b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(events)) + events


def module():
    """A four-channel ProTracker module: one pattern playing one short sample once."""
    samples = struct.pack(">22sHBBHH", b"square", 16, 0, 64, 0, 1) + bytes(30) * 30
    orders = bytes([1, 127]) + bytes(128)
    pattern = bytearray(64 * 4 * 4)
    pattern[0:4] = bytes([0x01, 0xAC, 0x00, 0x00])
    return b"seed".ljust(20, b"\0") + samples + orders + b"M.K." + bytes(pattern) + b"\x40\xc0" * 16


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: audio_seeds.py DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {"tone.wav": broken_sounds.wave(broken_sounds.fmt() + broken_sounds.data()),
             "tone.aiff": broken_sounds.aiff(), "note.mid": midi(), "square.mod": module()}
    with tempfile.TemporaryDirectory() as folder:
        broken_sounds.write_files(folder)
        sound_formats.write_files(folder)
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                files[name] = f.read()
    assets = os.path.join(REPO, "examples", "arena", "assets")
    for name in sorted(os.listdir(assets)):
        if name.endswith((".wav", ".ogg")):
            with open(os.path.join(assets, name), "rb") as f:
                files["arena_" + name] = f.read()
    for name, content in files.items():
        extension = name.rsplit(".", 1)[1]
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([EXTENSIONS.index(extension)]) + content)
    regressions = os.path.join(HERE, "regressions", "audio")
    found = sorted(name for name in os.listdir(regressions) if name.endswith(".hex"))
    for name in found:
        with open(os.path.join(regressions, name)) as f, open(os.path.join(out, "regression_" + name[:-4]), "wb") as seed:
            seed.write(bytes.fromhex(f.read()))
    print(len(files) + len(found))


if __name__ == "__main__":
    main()
