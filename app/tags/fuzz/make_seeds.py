"""Writes a seed corpus for fuzz_tagreader into the folder given: small MP3 files with tags of
every version and the forms the reader and the writer treat specially.

  python3 app/tags/fuzz/make_seeds.py build-fuzz/corpus
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
import mutagen_oracle  # noqa: E402

AUDIO = (b"\xff\xfb\x90\x64" + b"\0" * 413) * 2


def syncsafe(n):
    return bytes([(n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127])


def tag(version, frames, padding=0, flags=0):
    return b"ID3" + bytes([version, 0, flags]) + syncsafe(len(frames) + padding) + frames + \
        b"\0" * padding


def f22(fid, payload):
    return fid + struct.pack(">I", len(payload))[1:] + payload


def f23(fid, payload, f0=0, f1=0):
    return fid + struct.pack(">I", len(payload)) + bytes([f0, f1]) + payload


def f24(fid, payload, f0=0, f1=0):
    return fid + syncsafe(len(payload)) + bytes([f0, f1]) + payload


def main(folder):
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "v22": tag(2, f22(b"TT2", b"\0Title") + f22(b"TP1", b"\0Artist") +
                   f22(b"PIC", b"\0PNG\x03\0data") + f22(b"TBP", b"\x0099") +
                   f22(b"TRK", b"\x004") + f22(b"TYE", b"\x001")),
        "v23": tag(3, f23(b"TIT2", b"\0Song") + f23(b"TBPM", b"\0128 BPM") +
                   f23(b"COMM", b"\0eng\0note") + f23(b"TXXX", b"\0d\0v") +
                   f23(b"TIT3", b"") + f23(b"TPE1", b"\x01\xff\xfeA\0"), 64),
        "v23unsync": tag(3, f23(b"TBPM", b"\0" b"1\xff\0" b"2"), 8, 0x80),
        "v23ext": tag(3, struct.pack(">I", 6) + b"\0" * 6 + f23(b"TIT2", b"\0Ext"), 10, 0x40),
        "v24": tag(4, f24(b"TIT2", b"\x03Caf\xc3\xa9") + f24(b"TPE1", b"\x02\0A\0B") +
                   f24(b"TPE2", b"\0A\0B") + f24(b"TDRC", b"\x032001-05-03T12:30:45") +
                   f24(b"TDOR", b"\x001999") + f24(b"TIPL", b"\0p\0Bob") +
                   f24(b"TMCL", b"\x03g\0Al") + f24(b"TALB", b"\0\0\0\x04\0Alb", 0, 0x01) +
                   f24(b"TCOM", b"\x07\0x", 0x40, 0x40) + f24(b"COMM", b"\x03engd\0t"), 32),
        "v24plain": tag(4, f23(b"TIT2", b"\0" + b"T" * 200) + f23(b"TBPM", b"\0120"), 20),
        "v24footer": tag(4, f24(b"TIT2", b"\0F"), 0, 0x10) + b"3DI\x04\0\x10" + syncsafe(11),
        "junk": b"j" * 40 + tag(3, f23(b"TIT2", b"\0Late")),
        "v1": AUDIO + b"TAG" + b"Title".ljust(30, b"\0") + b"Artist".ljust(30, b"\0") +
              b"\0" * 30 + b"1999" + b"\0" * 28 + b"\0\x07\x11",
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name + ".mp3"), "wb") as f:
            f.write(data + AUDIO)
    path = os.path.join(folder, "mutagen24.mp3")
    with open(path, "wb") as f:
        f.write(AUDIO)
    mutagen_oracle.make24texts(path, 16)


if __name__ == "__main__":
    main(sys.argv[1])
