#!/usr/bin/env python3
"""broken_sounds.py DIR: writes into DIR the broken sound files the music test hands to
playSound and loadSound, each named for its fault, and prints their names one a line,
each after the loaders it breaks: "both", "music" or "sound". Loaded as they stand, the
first ones make SDL_mixer crash, free memory twice, loop for ever, read past a buffer or
play memory as sound; its loaders refuse the last ones by themselves. The Ogg Vorbis and
FLAC files start from a tone that sox encodes."""
import math
import os
import struct
import subprocess
import sys
import tempfile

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


def voc_block(kind, body, length=None):
    """A block of a Creative Voice file: its kind, a 24-bit length and its body."""
    return bytes([kind]) + struct.pack("<I", len(body) if length is None else length)[:3] + body


def voc(*blocks):
    return b"Creative Voice File\x1a" + struct.pack("<HHH", 26, 0x010A, 0x1129) + b"".join(blocks) + b"\0"


def voc_data(code, samples=400, level=0x80):
    """8-bit mono samples at 1 MHz / (256 - code)."""
    return voc_block(1, bytes([code, 0]) + bytes([level]) * samples)


def voc_data16(rate, channels=1, samples=400):
    """8-bit samples at any rate and channel count."""
    return voc_block(9, struct.pack("<IBBH4x", rate, 8, channels, 0) + b"\x80" * samples)


def voc_extended(code, stereo):
    """The rate (256 MHz / (65536 - code), per channel) of the data block that follows."""
    return voc_block(8, struct.pack("<HBB", code, 0, stereo))


def ogg_crc(page):
    crc = 0
    for byte in page:
        crc ^= byte << 24
        for _ in range(8):
            crc = (crc << 1 ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1) & 0xFFFFFFFF
    return crc


def ogg_pages(stream):
    while stream:
        segments = stream[26]
        length = 27 + segments + sum(stream[27:27 + segments])
        yield bytearray(stream[:length])
        stream = stream[length:]


def vorbis(stream, rate=None, serial=None):
    """An Ogg Vorbis stream with its identification header's rate or its serial number
    changed, each page's checksum made anew."""
    out = b""
    for number, page in enumerate(ogg_pages(stream)):
        if serial is not None:
            page[14:18] = struct.pack("<I", serial)
        if rate is not None and number == 0:
            header = 27 + page[26]
            page[header + 12:header + 16] = struct.pack("<I", rate)
        page[22:26] = bytes(4)
        page[22:26] = struct.pack("<I", ogg_crc(page))
        out += page
    return out


def flac(stream, rate=None, channels=None, samples=None):
    """A FLAC stream with its STREAMINFO block's rate, channel count or sample count
    changed; the frames stay as they are."""
    info = bytearray(stream)
    packed = int.from_bytes(info[18:26], "big")
    old_rate, old_channels, bits = packed >> 44, (packed >> 41 & 7) + 1, packed >> 36 & 31
    rate = old_rate if rate is None else rate
    channels = old_channels if channels is None else channels
    samples = packed & (1 << 36) - 1 if samples is None else samples
    packed = rate << 44 | (channels - 1) << 41 | bits << 36 | samples
    info[18:26] = packed.to_bytes(8, "big")
    return bytes(info)


def crc8(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc << 1 ^ 0x07 if crc & 0x80 else crc << 1) & 0xFF
    return crc


def flac_frame_starts(stream):
    """Where the frames of a FLAC stream of fixed-size blocks start: a sync code whose
    header, read up to its checksum, matches it."""
    starts = []
    at = stream.find(b"\xff\xf8")
    while at >= 0:
        sizes, number = stream[at + 2], stream[at + 4]
        length = 5 + (bin(number ^ 0xFF).index("0") - 2 if number & 0x80 else 0)
        length += {6: 1, 7: 2}.get(sizes >> 4, 0) + {12: 1, 13: 2, 14: 2}.get(sizes & 15, 0)
        if crc8(stream[at:at + length]) == stream[at + length]:
            starts.append(at)
        at = stream.find(b"\xff\xf8", at + 1)
    return starts


def mp3_frames(count, header, length):
    """MPEG audio frames of silence: a header, and side information and samples all zero."""
    return (header + bytes(length - 4)) * count


def encoded(suffix, channels, frames=RATE // 5, level=None, rate=RATE, options=()):
    """A tone (or one constant level), 16-bit at 22050 Hz unless rate says otherwise, as sox
    encodes it into suffix's format with its options."""
    with tempfile.TemporaryDirectory() as folder:
        source, target = os.path.join(folder, "tone.wav"), os.path.join(folder, "tone" + suffix)
        with open(source, "wb") as f:
            f.write(wave(fmt(channels=channels, rate=rate) + data_of(b"".join(
                struct.pack("<h", int(8000 * math.sin(i / 8)) if level is None else level) * channels
                for i in range(frames)))))
        subprocess.run(["sox", source, *options, target], check=True)
        with open(target, "rb") as f:
            return f.read()


def data_of(samples):
    return b"data" + struct.pack("<I", len(samples)) + samples


def broken_encoded():
    ogg = encoded(".ogg", 2)
    stereo, mono, second = encoded(".flac", 2), encoded(".flac", 1), encoded(".flac", 2, RATE)
    frames = flac_frame_starts(second)
    return {
        "rate_of_1.ogg": vorbis(ogg, rate=1),
        "second_link_at_1_hz.ogg": ogg + vorbis(ogg, rate=1, serial=0x5EC0),
        "rate_of_1.flac": flac(stereo, rate=1),
        # A STREAMINFO block alone, marked the last: mono at 0 Hz, and no frame to refuse.
        "header_of_0_hz_alone.flac": bytes([stereo[0], stereo[1], stereo[2], stereo[3], 0x80]) +
        flac(stereo, rate=0, channels=1)[5:42],
        "fewer_samples_than_its_frames.flac": flac(stereo, samples=16),
        "mono_frames_in_stereo.flac": flac(mono, channels=2),
        "frame_missing.flac": second[:frames[2]] + second[frames[3]:],
    }


# Only the sound loader takes Creative Voice files and WAV files without a RIFF header, and
# only the music loader MP3. The sound loader takes the frames of a gap in one go, and the
# music loader reads no more samples than it holds room for.
MUSIC_ONLY = {"channels_change.mp3", "no_frames.mp3", "frame_missing.flac"}
SOUND_ONLY = {"without_its_riff_header.wav", "fewer_samples_than_its_frames.flac"}


def use_of(name):
    if name in MUSIC_ONLY:
        return "music"
    return "sound" if name in SOUND_ONLY or name.endswith(".voc") else "both"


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
    "without_its_riff_header.wav": b"WAVE" + struct.pack("<I", 44) + b"WAVE" + fmt(rate=0x7FFFFFFF) + data(),
    "rate_of_1.voc": voc(voc_data16(1)),
    "rate_of_2_31.voc": voc(voc_data16(0x7FFFFFFF)),
    "no_channels.voc": voc(voc_data16(RATE, channels=0)),
    "rate_of_1_in_a_later_block.voc": voc(voc_data(1), voc_data16(1)),
    "mono_extended_block_first.voc": voc(voc_extended(0xD000, 0), voc_data(0)),
    "block_shorter_than_its_header.voc": voc(voc_block(1, bytes([131, 0]), length=1) + b"\x80" * 400),
    "silence_first.voc": voc(voc_block(3, struct.pack("<HB", 1000, 131)), voc_data(131)),
    # MPEG-2 mono frames at 16 kHz, then MPEG-1 stereo ones at 44.1 kHz, 128 kbit/s.
    "channels_change.mp3": mp3_frames(4, b"\xff\xf3\x18\xc0", 72) + mp3_frames(20, b"\xff\xfb\x90\x04", 417),
    # No frame at all: nothing to make a stream of.
    "no_frames.mp3": b"no sound in here " * 8,
}


def write_files(folder):
    """Writes every file into folder; the use and name of each, in order."""
    written = []
    for name, content in {**FILES, **broken_encoded()}.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)
        written.append((use_of(name), name))
    return written


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: broken_sounds.py DIR")
    for use, name in write_files(sys.argv[1]):
        print(use, name)


if __name__ == "__main__":
    main()
