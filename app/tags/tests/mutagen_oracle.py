"""Independent reader and fixture maker for the tag tests, built on python3-mutagen and the
id3v2 tool (id3lib).

  dump PATH                      one line: JSON with the tag version, the TBPM text and every
                                 other frame in a comparable form (content without its text
                                 encoding)
  expect23 PATH                  the same, for the tag that the tag library writes from PATH's
                                 tag as version 2.3: the dump with the documented conversions
                                 of a version 2.4 tag applied (values of a text joined by "/",
                                 TDRC without seconds, TDOR as its year, TMCL inside TIPL)
  id3v2check PATH                "OK", or one line per frame whose text `id3v2 -l` shows
                                 differently from mutagen's reading of the file as stored
  make PATH VERSION PADDING      gives PATH (an MP3 file) a rich tag of version 3 or 4 with
                                 PADDING bytes of padding
  make24texts PATH PADDING       gives PATH a version 2.4 tag whose texts are in UTF-8 and
                                 UTF-16BE, in every kind of frame that holds text, with the
                                 frames that exist only in version 2.4
"""
import collections
import enum
import hashlib
import json
import os
import re
import subprocess
import sys

from mutagen.id3 import (APIC, COMM, GEOB, ID3, PRIV, SYLT, TALB, TBPM, TCON, TDOR, TDRC,
                         TIPL, TIT2, TMCL, TPE1, TPE2, TSOP, TXXX, USER, USLT, WXXX,
                         ID3NoHeaderError)


def plain(value):
    if isinstance(value, bytes):
        return hashlib.sha1(value).hexdigest()
    if isinstance(value, enum.Enum):
        return int(value.value)
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (int, float, str)) or value is None:
        return value
    return str(value)  # time stamps


def comparable(frame):
    specs = list(frame._framespec) + list(getattr(frame, "_optionalspec", []))
    content = {s.name: plain(getattr(frame, s.name)) for s in specs
               if s.name != "encoding" and hasattr(frame, s.name)}
    return [frame.HashKey, frame.FrameID, content]


def load(path):
    try:
        return ID3(path)
    except ID3NoHeaderError:
        return None


def dump_of(tags):
    if tags is None:
        return {"version": None, "tbpm": None, "frames": []}
    tbpm = tags.get("TBPM")
    return {
        "version": list(tags.version) if tags.version else None,
        "tbpm": str(tbpm) if tbpm is not None else None,
        "frames": sorted(comparable(f) for f in tags.values() if f.FrameID != "TBPM"),
    }


def stamp_without_seconds(text):
    """A time stamp as TYER, TDAT and TIME hold it: to the minute."""
    m = re.fullmatch(r"(\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2})(:\d{2})?", text)
    return m.group(1) + ":00" if m else text


def expected_after_23(tags):
    """What mutagen should read after the tag library wrote tags as version 2.3."""
    out = dump_of(tags)
    if tags is None or tags.version[1] != 4:
        if tags is not None and tags.version[1] == 2:
            for key, fid, content in out["frames"]:
                if fid == "APIC" and "/" not in content["mime"]:
                    fmt = content["mime"].lower()
                    content["mime"] = "image/" + ("jpeg" if fmt == "jpg" else fmt)
        return out
    frames = []
    for key, fid, content in out["frames"]:
        text = content.get("text")
        if fid in ("TIPL", "TMCL"):
            continue
        if fid == "TDRC" and isinstance(text, list) and len(text) == 1:
            content["text"] = [stamp_without_seconds(text[0])]
        elif fid == "TDOR" and isinstance(text, list) and len(text) == 1:
            content["text"] = [text[0][:4]]
        elif (isinstance(text, list) and len(text) > 1 and all(isinstance(t, str) for t in text)
              and (fid.startswith("T") or fid == "COMM")):
            content["text"] = ["/".join(text)]
        frames.append([key, fid, content])
    # One list of people, in the order of the file.
    people = [pair for f in tags.values() if f.FrameID in ("TIPL", "TMCL")
              for pair in plain(f.people)]
    if people:
        frames.append(["TIPL", "TIPL", {"people": people}])
    out["frames"] = sorted(frames)
    return out


def id3v2_entries(path):
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    out = subprocess.run(["id3v2", "-l", path], capture_output=True, env=env,
                         check=True).stdout.decode("utf-8", "replace")
    entries = collections.defaultdict(list)
    current = None
    for line in out.split("\n")[1:]:
        m = re.match(r"([A-Z0-9]{4}) \((.*?)\): (.*)", line)
        if m:
            current = [m.group(1), m.group(2), m.group(3)]
            entries[m.group(1)].append(current)
        elif current is not None and not line.endswith(": No ID3v1 tag") and line:
            current[2] += "\n" + line
    return entries


def id3v2_form(frame):
    """The text id3v2 -l shows for a frame, or None for frames it does not show as text."""
    fid = frame.FrameID
    if fid == "TXXX":
        return "(%s): %s" % (frame.desc, "/".join(frame.text))
    if fid in ("COMM", "USLT"):
        text = frame.text if isinstance(frame.text, str) else "/".join(frame.text)
        return "(%s)[%s]: %s" % (frame.desc, frame.lang, text)
    if fid == "WXXX":
        return "(%s): %s" % (frame.desc, frame.url)
    if fid == "APIC":
        return "(%s)[, %d]: %s, %d bytes" % (frame.desc, int(frame.type), frame.mime,
                                             len(frame.data))
    if fid == "TCON":
        text = "/".join(frame.text)
        m = re.fullmatch(r"\((\d+)\)(.+)", text)
        return "%s (%s)" % (m.group(2), m.group(1)) if m else text
    if fid.startswith("T") and fid != "TIPL" and hasattr(frame, "text"):
        return "/".join(str(t) for t in frame.text)
    return None


def id3v2check(path):
    tags = ID3(path, translate=False, load_v1=False)
    entries = id3v2_entries(path)
    remaining = {fid: collections.Counter(e[2] for e in shown) for fid, shown in entries.items()}
    problems = []
    for frame in tags.values():
        want = id3v2_form(frame)
        shown = entries.get(frame.FrameID, [])
        if want is None or (shown and shown[0][1] == ""):
            continue  # not shown as text, or an id id3v2 does not know
        if remaining.get(frame.FrameID, collections.Counter())[want] > 0:
            remaining[frame.FrameID][want] -= 1
        else:
            problems.append("%s: id3v2 shows %r, mutagen reads %r"
                            % (frame.FrameID, [e[2] for e in shown], want))
    print("\n".join(problems) if problems else "OK")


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


def make24texts(path, padding):
    tags = ID3()
    tags.add(TIT2(encoding=3, text="Caf\u00e9 \u2013 Song"))
    tags.add(TPE1(encoding=2, text="\u00c4rtist \u0416"))
    tags.add(TPE2(encoding=3, text=["One", "Two \u00e9"]))
    tags.add(TALB(encoding=2, text="Album \U0001F600"))
    tags.add(TCON(encoding=3, text="(17)Rock"))
    tags.add(TBPM(encoding=3, text="100"))
    tags.add(TXXX(encoding=3, desc="k\u00e9y", text="v\u00e4lue"))
    tags.add(TXXX(encoding=2, desc="multi", text=["a", "b"]))
    tags.add(COMM(encoding=2, lang="eng", desc="d\u00e9", text="comment \u00e9"))
    tags.add(USLT(encoding=3, lang="deu", desc="", text="la l\u00e4\nla"))
    tags.add(WXXX(encoding=3, desc="w\u00e9b", url="http://example.invalid/"))
    tags.add(APIC(encoding=2, mime="image/png", type=3, desc="cov\u00e9r",
                  data=bytes(range(256)) * 8))
    tags.add(GEOB(encoding=3, mime="text/plain", filename="f\u00e9.txt", desc="obj",
                  data=b"object data"))
    tags.add(SYLT(encoding=2, lang="eng", format=2, type=1, desc="sync",
                  text=[("one \u00e9", 1000), ("two", 2000)]))
    tags.add(USER(encoding=3, lang="eng", text="terms \u00e9"))
    tags.add(TDRC(encoding=3, text="2001-05-03T12:30:45"))
    tags.add(TDOR(encoding=3, text="1999-02-03"))
    tags.add(TIPL(encoding=3, people=[["producer", "B\u00f6b"], ["engineer", "Al"]]))
    tags.add(TMCL(encoding=2, people=[["guitar", "Sue"]]))
    tags.add(TSOP(encoding=3, text="Sort \u00e9"))
    tags.save(path, v2_version=4, padding=lambda info: padding)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "dump":
        print(json.dumps(dump_of(load(sys.argv[2])), sort_keys=True))
    elif command == "expect23":
        print(json.dumps(expected_after_23(load(sys.argv[2])), sort_keys=True))
    elif command == "id3v2check":
        id3v2check(sys.argv[2])
    elif command == "make":
        make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif command == "make24texts":
        make24texts(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(2)
