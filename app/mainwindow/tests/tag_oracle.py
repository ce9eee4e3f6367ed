#!/usr/bin/python3
"""Independent reader and fixture maker for the tag-saving tests, built on python3-mutagen.

  dump PATH   one line of JSON: the TBPM text (null without one) and every other frame in a
              comparable form
  make PATH   gives PATH (an MP3 file) a version 2.3 tag with many kinds of frames and no
              padding, so that a new BPM makes the tag grow
"""
import hashlib
import json
import sys

from mutagen.id3 import (APIC, COMM, ID3, PRIV, TALB, TBPM, TIT2, TPE1, TXXX, USLT, WXXX,
                         ID3NoHeaderError)


def comparable(frame):
    if frame.FrameID == "APIC":
        return ["APIC", frame.type, frame.desc, hashlib.sha1(frame.data).hexdigest()]
    return [frame.HashKey, repr(frame)]


def dump(path):
    try:
        tags = ID3(path)
    except ID3NoHeaderError:
        print(json.dumps({"tbpm": None, "frames": []}))
        return
    tbpm = tags.get("TBPM")
    frames = sorted(comparable(f) for f in tags.values() if f.FrameID != "TBPM")
    print(json.dumps({"tbpm": str(tbpm) if tbpm is not None else None, "frames": frames}))


def make(path):
    tags = ID3()
    tags.add(TIT2(encoding=1, text="Caf\u00e9 \u2013 Song"))
    tags.add(TPE1(encoding=0, text="Artist"))
    tags.add(TALB(encoding=1, text="Album \u00fc"))
    tags.add(TBPM(encoding=0, text="100"))
    tags.add(COMM(encoding=1, lang="eng", desc="", text="a comment"))
    tags.add(TXXX(encoding=1, desc="B", text="two \u00e9"))
    tags.add(USLT(encoding=1, lang="eng", desc="", text="la la\nla"))
    tags.add(WXXX(encoding=0, desc="", url="http://example.invalid/"))
    tags.add(PRIV(owner="org.example", data=b"\x00\x01\x02\xff"))
    tags.add(APIC(encoding=0, mime="image/png", type=3, desc="cover",
                  data=bytes(range(256)) * 20))
    tags.save(path, v2_version=3, padding=lambda info: 0)


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
    elif sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        sys.exit(2)
