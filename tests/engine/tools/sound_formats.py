#!/usr/bin/env python3
"""sound_formats.py DIR: writes into DIR a good file of each format the sound checks read
beside WAV and AIFF, as the encoders and players of those formats write them. The files
named level* hold one constant level for a third of a second at most, for the mixed output
to show; the others are a tone, or silence."""
import os
import struct
import sys

from broken_sounds import RATE, encoded, mp3_frames, voc, voc_block, voc_data, vorbis


def levels(level, channels, frames):
    return struct.pack("<h", level) * channels * frames


def write_files(folder):
    ogg = encoded(".ogg", 2)
    files = {
        # 16-bit stereo at the mixer's rate: lossless, so the level comes out as it went in.
        "level.flac": encoded(".flac", 2, RATE * 3 // 10, level=4000),
        # 44.1 kHz stereo, as most MP3 files are, which the mixer converts; at 320 kbit/s
        # the level comes out within a few hundredths of a percent.
        "level.mp3": encoded(".mp3", 2, 44100 * 3 // 10, level=12000, rate=44100, options=["-C", "320"]),
        # 16-bit stereo at 22050 Hz in one block.
        "level16.voc": voc(voc_block(9, struct.pack("<IBBH4x", RATE, 16, 2, 4) + levels(8000, 2, RATE * 3 // 10))),
        # 8-bit mono at 10989 Hz: 0xC0 is 16384 in the mixer's 16 bits.
        "level8.voc": voc(voc_data(165, samples=3000, level=0xC0)),
        # An extended block for 8-bit stereo at 22049 Hz, then its data: 0xA0 is 8192.
        "level_extended.voc": voc(voc_block(8, struct.pack("<HBB", 59731, 0, 1)), voc_data(0, samples=13000, level=0xA0)),
        "tone.ogg": ogg,
        "chained.ogg": ogg + vorbis(ogg, serial=0x5EC0),
        "stereo.mp3": mp3_frames(20, b"\xff\xfb\x90\x04", 417),
        "mono.mp3": mp3_frames(20, b"\xff\xf3\x18\xc0", 36),
    }
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: sound_formats.py DIR")
    write_files(sys.argv[1])


if __name__ == "__main__":
    main()
