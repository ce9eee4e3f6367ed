"""Independent reader and fixture maker for the tag tests, built on python3-mutagen.

  dump PATH                      one line: JSON with the tag version, the TBPM text and every
                                 other frame in a comparable form
  make PATH VERSION PADDING      gives PATH (an MP3 file) a rich tag of version 3 or 4 with
                                 PADDING bytes of padding
"""
import hashlib
import json
import sys

from mutagen.id3 import (APIC, COMM, ID3, PRIV, TALB, TBPM, TCON, TIT2, TPE1, TXXX, USLT,
                         WXXX, ID3NoHeaderError)


def comparable(frame):
    if frame.FrameID == "APIC":
        # Version 2.2 pictures name their format in three letters; compare the content.
        return ["APIC", frame.type, frame.desc, hashlib.sha1(frame.data).hexdigest()]
    return [frame.HashKey, repr(frame)]


def dump(path):
    try:
        tags = ID3(path)
    except ID3NoHeaderError:
        print(json.dumps({"version": None, "tbpm": None, "frames": []}))
        return
    tbpm = tags.get("TBPM")
    frames = sorted(comparable(f) for f in tags.values() if f.FrameID != "TBPM")
    print(json.dumps({
        "version": list(tags.version) if tags.version else None,
        "tbpm": str(tbpm) if tbpm is not None else None,
        "frames": frames,
    }, sort_keys=True))


def make(path, version, padding):
    tags = ID3()
    tags.add(TIT2(encoding=1, text="Caf\u00e9 \u2013 Song"))
    tags.add(TPE1(encoding=0, text="Artist"))
    tags.add(TALB(encoding=3 if version == 4 else 1, text="Album \u00fc"))
    tags.add(TCON(encoding=0, text="(17)Rock"))
    tags.add(TBPM(encoding=0, text="100"))
    tags.add(COMM(encoding=1, lang="eng", desc="", text="first comment"))
    tags.add(COMM(encoding=0, lang="deu", desc="two", text="second comment"))
    tags.add(TXXX(encoding=0, desc="A", text="one"))
    tags.add(TXXX(encoding=1, desc="B", text="two \u00e9"))
    tags.add(USLT(encoding=1, lang="eng", desc="", text="la la\nla"))
    tags.add(WXXX(encoding=0, desc="", url="http://example.invalid/"))
    tags.add(PRIV(owner="org.example", data=b"\x00\x01\x02\xff"))
    tags.add(APIC(encoding=0, mime="image/png", type=3, desc="cover",
                  data=bytes(range(256)) * 40))
    tags.save(path, v2_version=version, padding=lambda info: padding)


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        dump(sys.argv[2])
    elif sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(2)
