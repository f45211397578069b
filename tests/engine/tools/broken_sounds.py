#!/usr/bin/env python3
"""broken_sounds.py DIR: writes into DIR the broken sound files the music test hands to
playSound, each named for its fault, and prints their names one a line. Loaded as they
stand, the first ones make SDL_mixer crash, free memory twice, loop for ever, read past
a buffer or play memory as sound; its loaders refuse the last ones by themselves."""
import os
import struct
import sys

RATE, CHANNELS, BITS = 22050, 2, 16


def wave(body):
    return b"RIFF" + struct.pack("<I", len(body) + 4) + b"WAVE" + body


def fmt(channels=CHANNELS, rate=RATE, bits=BITS, length=16, encoding=1):
    block = channels * bits // 8
    fields = struct.pack("<HHIIHH", encoding, channels, rate, rate * block & 0xFFFFFFFF, block & 0xFFFF, bits)
    return b"fmt " + struct.pack("<I", length) + fields[:length]


def data(length=400, claimed=None):
    return b"data" + struct.pack("<I", length if claimed is None else claimed) + bytes(length)


def extended(value):
    """An AIFF sample rate: a big-endian 80-bit float. 0 comes out as the exponent of
    22050 over a mantissa of 0, as a damaged file has it."""
    if value == 0:
        return struct.pack(">HQ", 16383 + 14, 0)
    exponent = value.bit_length() - 1
    return struct.pack(">HQ", 16383 + exponent, value << (63 - exponent))


def aiff(channels=1, frames=200, bits=16, rate=RATE, sound=400):
    common = b"COMM" + struct.pack(">IHIH", 18, channels, frames, bits) + extended(rate)
    samples = b"SSND" + struct.pack(">III", sound + 8, 0, 0) + bytes(sound)
    body = b"AIFF" + common + samples
    return b"FORM" + struct.pack(">I", len(body)) + body


FILES = {
    "data_of_4_gb.wav": wave(fmt() + data(claimed=0xFFFFFFF0)),
    "no_data_chunk.wav": wave(fmt()),
    "data_tag_lost.wav": wave(fmt() + b"\0\0\0\0" + data()[4:]),
    "format_tag_lost.wav": wave(b"\0\0\0\0" + fmt()[4:] + data()),
    "no_channels.wav": wave(fmt(channels=0) + data()),
    "rate_of_0.wav": wave(fmt(rate=0) + data()),
    "rate_of_2_31.wav": wave(fmt(rate=0x7FFFFFFF) + data()),
    "format_of_8_bytes.wav": wave(fmt(length=8) + data()),
    "no_channels.aiff": aiff(channels=0),
    "rate_of_0.aiff": aiff(rate=0),
    "frames_beyond_the_samples.aiff": aiff(frames=0x40000000),
    "cut_in_samples.aiff": aiff()[:60],
    "list_of_2_gb.wav": wave(b"LIST" + struct.pack("<I", 0x7FFFFFF0) + b"INFO" + fmt() + data()),
    "cut_in_format.wav": wave(fmt() + data())[:30],
    "text.wav": b"not a sound at all\n",
    "empty.wav": b"",
    "not_vorbis.ogg": b"OggS" + bytes(60),
    "not_flac.flac": b"fLaC" + b"\xff" * 60,
    "not_a_module.mod": b"just some bytes " * 8,
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: broken_sounds.py DIR")
    for name, content in FILES.items():
        with open(os.path.join(sys.argv[1], name), "wb") as f:
            f.write(content)
        print(name)


if __name__ == "__main__":
    main()
