"""MP3 files for the session's-end test of the executable, made and checked with python3-mutagen.

  make FOLDER LIST COUNT   writes COUNT MP3 files into FOLDER, each with an ID3v2.3 tag without
                           padding (title, TBPM 90), so that a new BPM makes the tag writer
                           rebuild the file through a copy; writes the analysis list LIST with
                           every file as a completed row of BPM 128, and FOLDER/.audio.json with
                           each file's audio bytes (everything after the tag) as a digest
  check FOLDER             each file's audio bytes are as made, its title is kept and its TBPM
                           is the old 90 or the new 128; prints one line per file ("old" or
                           "new") and exits 1 on the first file that is neither
"""
import hashlib
import json
import os
import sys

from mutagen.id3 import ID3, TBPM, TIT2

OLD_BPM = "90"
NEW_BPM = "128"
MANIFEST = ".audio.json"


def silence(frames, seed):
    # MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417-byte frames; the payload differs per file so
    # that a file's audio cannot pass for another's.
    header = bytes([0xFF, 0xFB, 0x90, 0x64])
    body = bytearray()
    for i in range(frames):
        payload = bytes([(seed * 31 + i) % 251]) * (417 - 4)
        body += header + payload
    return bytes(body)


def tag_extent(data):
    if len(data) < 10 or data[:3] != b"ID3":
        return 0
    size = 0
    for b in data[6:10]:
        size = (size << 7) | (b & 0x7F)
    return 10 + size


def audio_digest(path):
    with open(path, "rb") as f:
        data = f.read()
    return hashlib.sha256(data[tag_extent(data):]).hexdigest()


def make(folder, list_path, count):
    manifest = {}
    rows = []
    for n in range(1, count + 1):
        path = os.path.join(folder, "song%02d.mp3" % n)
        with open(path, "wb") as f:
            f.write(silence(240, n))  # about 100 KB
        tags = ID3()
        tags.add(TIT2(encoding=0, text="Song %d" % n))
        tags.add(TBPM(encoding=0, text=OLD_BPM))
        tags.save(path, v2_version=3, padding=lambda info: 0)
        manifest[os.path.basename(path)] = audio_digest(path)
        rows.append("<|Icon|>CompletedFile<|Icon|>\t<|File|>%s<|File|>\t<|BPM|>%s<|BPM|>\t"
                    "<|Conf|>93%%<|Conf|>\r\n" % (path, NEW_BPM))
    with open(os.path.join(folder, MANIFEST), "w") as f:
        json.dump(manifest, f)
    with open(list_path, "w", newline="") as f:
        f.write("".join(rows))


def check(folder):
    with open(os.path.join(folder, MANIFEST)) as f:
        manifest = json.load(f)
    ok = True
    for name, digest in sorted(manifest.items()):
        path = os.path.join(folder, name)
        if audio_digest(path) != digest:
            print("%s: audio bytes changed" % name)
            ok = False
            continue
        tags = ID3(path)
        bpm = str(tags["TBPM"].text[0]) if "TBPM" in tags else ""
        title = str(tags["TIT2"].text[0]) if "TIT2" in tags else ""
        expected_title = "Song %d" % int(name[4:6])
        if title != expected_title or bpm not in (OLD_BPM, NEW_BPM):
            print("%s: title %r, TBPM %r" % (name, title, bpm))
            ok = False
            continue
        print("%s: %s" % (name, "new" if bpm == NEW_BPM else "old"))
    return ok


def main(argv):
    if len(argv) == 5 and argv[1] == "make":
        make(argv[2], argv[3], int(argv[4]))
        return 0
    if len(argv) == 3 and argv[1] == "check":
        return 0 if check(argv[2]) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
