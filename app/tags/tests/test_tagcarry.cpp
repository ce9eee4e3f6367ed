// Carrying the frames of a tag that was read into the version 2.3 tag the writer builds: what
// each frame of a 2.2, 2.3 or 2.4 tag becomes, byte for byte.
#include <gtest/gtest.h>

#include <QStringList>

#include "id3v2carry.h"
#include "tagtestutil.h"

using namespace tagtest;
using tags::RawFrame;

namespace {

// A raw frame as the reader would keep it. Both flag bytes are always filled, but hasFlags is set
// only for four-character ids, since a 2.2 frame has none.
RawFrame Raw(const QByteArray& id, const QByteArray& payload, quint8 status = 0,
             quint8 format = 0) {
    RawFrame raw;
    raw.id = id;
    raw.payload = payload;
    raw.hasFlags = id.size() == 4;
    raw.flags[0] = status;
    raw.flags[1] = format;
    return raw;
}

// UTF-16 with byte-order mark, little-endian, as the writer produces it.
QByteArray U16(const char16_t* text) {
    // Each code unit goes low byte first after the FF FE mark, so u"A" gives FF FE 41 00.
    QByteArray out("\xFF\xFE", 2);
    for (const char16_t* c = text; *c; ++c) out += char(*c & 0xFF) + QByteArray(1, char(*c >> 8));
    return out;
}

QByteArray U16BE(const char16_t* text) {
    // There is no byte-order mark here, and each unit is written high byte first, the form 2.4
    // encoding 2 stores.
    QByteArray out;
    for (const char16_t* c = text; *c; ++c) out += QByteArray(1, char(*c >> 8)) + char(*c & 0xFF);
    return out;
}

// All the bytes of a string literal, NUL characters included.
template <size_t N>
QByteArray B(const char (&s)[N]) {
    // N counts the literal's terminating NUL, which is dropped, while embedded NULs stay.
    return QByteArray(s, N - 1);
}

const QByteArray kT1(2, '\0');  // a UTF-16 terminator

// One conversion: the tag version, its raw frames, the ids the text model writes, and the frames
// expected, in order.
struct Case {
    const char* name;
    int version;
    std::vector<RawFrame> in;
    QStringList changed;
    std::vector<QByteArray> out;  // whole 2.3 frames
};

}  // namespace

// Each case runs CarryFrames with no tag flags and compares every produced frame, in order, as hex
// and by id.
TEST(CarryFrames, EveryVersionInto23) {
    // Two SYLT time stamps, 1000 and 2000, as four big-endian bytes; they must come through the
    // lyric conversion untouched.
    const QByteArray stamp1000("\0\0\x03\xE8", 4), stamp2000("\0\0\x07\xD0", 4);
    // In the 2.3 case, TIT2 keeps its UTF-8 text and flags, TBPM is changed, TALB is empty and
    // XID3 holds ID3. The 2.2 picture's JPG becomes image/jpeg plus a terminator before picture
    // type 3, and the empty TT1 is dropped. TT2 and TAL are left out through TIT2 and TAL.
    // 2001-05-03T12:30:45 gives TDAT 0305 and TIME 1230, while 2001-05 fits no 2.3 frame and stays
    // TDRC, only re-encoded. In the flags case, group 05, method 09 and length 00 00 00 04 become
    // length, method, group.
    const Case cases[] = {
        // Version 2.3: byte for byte, whatever the content; changed and empty frames left out.
        {"2.3 as it is",
         3,
         {Raw("TIT2",
              "\x03"
              "Caf\xC3\xA9",
              0x40, 0x20),
          Raw("TBPM", Text("1")), Raw("TALB", B("")), Raw("XID3", B("x"))},
         {"TBPM"},
         {Frame23("TIT2",
                  "\x03"
                  "Caf\xC3\xA9",
                  0x40, 0x20)}},
        // Version 2.2: the standards' ids.
        {"2.2 ids",
         2,
         {Raw("TT2", Text("T")), Raw("TPA", Text("1/2")), Raw("TCP", Text("1")),
          Raw("PIC", B("\0JPG\x03\0data")), Raw("TT1", B(""))},
         {},
         {Frame23("TIT2", Text("T")), Frame23("TPOS", Text("1/2")), Frame23("TCMP", Text("1")),
          Frame23("APIC", B("\0image/jpeg\0\x03\0data"))}},
        {"2.2 changed through either id",
         2,
         {Raw("TT2", Text("T")), Raw("TBP", Text("9")), Raw("TAL", Text("A"))},
         {"TIT2", "TAL"},
         {Frame23("TBPM", Text("9"))}},
        // Version 2.4: texts.
        {"UTF-8 and UTF-16BE become UTF-16",
         4,
         {Raw("TIT2",
              "\x03"
              "Caf\xC3\xA9"),
          Raw("TPE1", "\x02" + U16BE(u"\u00C4\u0416")), Raw("TXYZ", "\x03x")},
         {},
         {Frame23("TIT2", "\x01" + U16(u"Caf\u00E9")),
          Frame23("TPE1", "\x01" + U16(u"\u00C4\u0416")), Frame23("TXYZ", "\x01" + U16(u"x"))}},
        {"several values joined, in the text's encoding",
         4,
         {Raw("TPE1", B("\0A\0B")), Raw("TPE2", "\x01" + U16(u"A") + kT1 + U16(u"B")),
          Raw("TPE3", B("\x03"
                        "A\0B\0")),
          Raw("TIT2", Text("one")), Raw("TIT3", B("\0one\0"))},
         {},
         {Frame23("TPE1", Text("A/B")), Frame23("TPE2", "\x01" + U16(u"A/B")),
          Frame23("TPE3", "\x01" + U16(u"A/B") + kT1), Frame23("TIT2", Text("one")),
          Frame23("TIT3", B("\0one\0"))}},
        {"every frame type that holds text",
         4,
         {Raw("TXXX", B("\x03"
                        "d\0v1\0v2")),
          Raw("COMM", B("\x03"
                        "engd\0text")),
          Raw("USLT",
              "\x02"
              "deu" +
                  U16BE(u"d") + kT1 + U16BE(u"la") + kT1 + U16BE(u"la")),
          Raw("WXXX", B("\x03"
                        "w\xC3\xA9\0http://x/")),
          Raw("APIC", "\x03" + B("image/png\0\x03"
                                 "d\0\0\x01\0")),
          Raw("GEOB", "\x03" + B("text/plain\0f\0d\0obj")),
          Raw("SYLT", "\x02" + B("eng\x02\x01") + U16BE(u"s") + kT1 + U16BE(u"a") + kT1 +
                          stamp1000 + U16BE(u"b") + kT1 + stamp2000),
          Raw("USER",
              "\x03"
              "engterms"),
          Raw("OWNE", "\x03" + B("EUR1\0"
                                 "20240101me")),
          Raw("COMR", "\x03" + B("EUR1\0"
                                 "20240101http://x/\0\x01me\0desc\0"))},
         {},
         {Frame23("TXXX", "\x01" + U16(u"d") + kT1 + U16(u"v1/v2")),
          Frame23("COMM",
                  "\x01"
                  "eng" +
                      U16(u"d") + kT1 + U16(u"text")),
          Frame23("USLT",
                  "\x01"
                  "deu" +
                      U16(u"d") + kT1 + U16(u"la") + kT1 + U16(u"la")),
          Frame23("WXXX", "\x01" + U16(u"w\u00E9") + kT1 + "http://x/"),
          Frame23("APIC", "\x01" + B("image/png\0\x03") + U16(u"d") + kT1 + B("\0\x01\0")),
          Frame23("GEOB", "\x01" + B("text/plain\0") + U16(u"f") + kT1 + U16(u"d") + kT1 + "obj"),
          Frame23("SYLT", "\x01" + B("eng\x02\x01") + U16(u"s") + kT1 + U16(u"a") + kT1 +
                              stamp1000 + U16(u"b") + kT1 + stamp2000),
          Frame23("USER",
                  "\x01"
                  "eng" +
                      U16(u"terms")),
          Frame23("OWNE", "\x01" +
                              B("EUR1\0"
                                "20240101") +
                              U16(u"me")),
          Frame23("COMR", "\x01" +
                              B("EUR1\0"
                                "20240101http://x/\0\x01") +
                              U16(u"me") + kT1 + U16(u"desc") + kT1)}},
        {"texts that cannot be decoded stay as they are",
         4,
         {Raw("TIT2", "\x03\xC3"), Raw("TPE1", "\x02odd"),
          Raw("TPE2",
              "\x01"
              "noBOM!"),
          Raw("APIC",
              "\x03"
              "image/png"),
          Raw("TALB", "\x07x")},
         {},
         {Frame23("TIT2", "\x03\xC3"), Frame23("TPE1", "\x02odd"),
          Frame23("TPE2",
                  "\x01"
                  "noBOM!"),
          Frame23("APIC",
                  "\x03"
                  "image/png"),
          Frame23("TALB", "\x07x")}},
        // Version 2.4: time stamps and people lists.
        {"time stamps",
         4,
         {Raw("TDRC",
              "\x03"
              "2001-05-03T12:30:45"),
          Raw("TDOR",
              "\x03"
              "1999-02-03")},
         {},
         {Frame23("TYER", Text("2001")), Frame23("TDAT", Text("0305")),
          Frame23("TIME", Text("1230")), Frame23("TORY", Text("1999"))}},
        {"time stamps 2.3 holds without loss",
         4,
         {Raw("TDRC", Text("2001")), Raw("TDOR", Text("1999"))},
         {},
         {Frame23("TYER", Text("2001")), Frame23("TORY", Text("1999"))}},
        {"a date",
         4,
         {Raw("TDRC", Text("2001-05-03"))},
         {},
         {Frame23("TYER", Text("2001")), Frame23("TDAT", Text("0305"))}},
        {"time stamps 2.3 cannot hold stay",
         4,
         {Raw("TDRC",
              "\x03"
              "2001-05"),
          Raw("TDOR", Text("about 1999")), Raw("TDRL", Text("2001"))},
         {},
         {Frame23("TDRC", "\x01" + U16(u"2001-05")), Frame23("TDOR", Text("about 1999")),
          Frame23("TDRL", Text("2001"))}},
        {"the tag has TYER already",
         4,
         {Raw("TYER", Text("2000")), Raw("TDRC", Text("2001"))},
         {},
         {Frame23("TYER", Text("2000")), Frame23("TDRC", Text("2001"))}},
        {"the text model writes TYER",
         4,
         {Raw("TDRC", Text("2001-05-03T12:30"))},
         {"TYER"},
         {Frame23("TDAT", Text("0305")), Frame23("TIME", Text("1230"))}},
        {"grouped and flagged time stamp",
         4,
         {Raw("TDRC",
              B("\x07\0"
                "2001"),
              0x40, 0x40)},
         {},
         {Frame23("TYER",
                  B("\x07\0"
                    "2001"),
                  0x80, 0x20)}},
        {"people lists become one IPLS where the first stood",
         4,
         {Raw("TIT2", Text("t")), Raw("TIPL", B("\0producer\0Bob")), Raw("TALB", Text("a")),
          Raw("TMCL", B("\x03"
                        "guitar\0Al\xC3\xA9"))},
         {},
         {Frame23("TIT2", Text("t")),
          Frame23("IPLS", "\x01" + U16(u"producer") + kT1 + U16(u"Bob") + kT1 + U16(u"guitar") +
                              kT1 + U16(u"Al\u00E9")),
          Frame23("TALB", Text("a"))}},
        {"people lists in Latin-1 stay Latin-1",
         4,
         {Raw("TIPL", B("\0a\0b\0")), Raw("TMCL", B("\0c\0d"))},
         {},
         {Frame23("IPLS", B("\0a\0b\0c\0d"))}},
        {"people lists that stay (an odd count: only the encoding changes)",
         4,
         {Raw("TIPL", B("\x03odd")), Raw("TMCL", B("\0c\0d"))},
         {},
         {Frame23("TIPL", "\x01" + U16(u"odd")), Frame23("TMCL", B("\0c\0d"))}},
        {"the tag has IPLS already",
         4,
         {Raw("IPLS", B("\0a\0b")), Raw("TIPL", B("\x03"
                                                  "c\0d"))},
         {},
         {Frame23("IPLS", B("\0a\0b")), Frame23("TIPL", "\x01" + U16(u"c") + kT1 + U16(u"d"))}},
        {"a changed people list is left out of IPLS",
         4,
         {Raw("TIPL", B("\0a\0b")), Raw("TMCL", B("\0c\0d"))},
         {"TMCL"},
         {Frame23("IPLS", B("\0a\0b"))}},
        // Version 2.4: flags.
        {"flags in their 2.3 places",
         4,
         {Raw("TIT2",
              B("\x05\x09\0\0\0\x04"
                "\0abc"),
              0x60, 0x4D),
          Raw("PRIV", B("o\0\xFF\0\x01"), 0, 0x02), Raw("RVA2", "\x01\x02"),
          Raw("TPE1", B("\0\0\0\x03"), 0, 0x01)},
         {},
         {Frame23("TIT2",
                  B("\0\0\0\x04\x09\x05"
                    "\0abc"),
                  0xC0, 0xE0),
          Frame23("PRIV", B("o\0\xFF\x01")), Frame23("RVA2", "\x01\x02")}},
    };
    // The people lists take IPLS into TIPL's position with TMCL's pairs after it. An odd count
    // keeps both lists under their own ids. An existing IPLS, or TMCL in changed, keeps that list
    // out. In the last case, status 0x60 becomes 0xC0 and format 0x4D becomes 0xE0, PRIV loses the
    // 00 after FF, and TPE1 holds nothing after its length field, so it is dropped as empty.
    for (const Case& c : cases) {
        // The case name is attached to any failure reported inside this iteration.
        SCOPED_TRACE(c.name);
        std::vector<tags::id3::CarriedFrame> out;
        QString failure;
        // The set is built from the list's iterators, and a repeated id would collapse into one
        // entry.
        const QSet<QString> changed(c.changed.begin(), c.changed.end());
        // Tag flags are 0 in every case, so only the frames' own unsynchronisation flag is
        // exercised.
        ASSERT_TRUE(tags::id3::CarryFrames(c.in, c.version, 0, changed, out, failure))
            << failure.toStdString();
        // A count mismatch stops the case before the loop below could index past either vector.
        ASSERT_EQ(out.size(), c.out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            // Hex with spaces makes a failure show the differing bytes readably, and the index
            // follows in the message.
            EXPECT_EQ(out[i].bytes.toHex(' ').toStdString(), c.out[i].toHex(' ').toStdString())
                << i;
            // The produced id must equal the first four bytes of the expected frame, its header
            // id.
            EXPECT_EQ(out[i].id, c.out[i].left(4)) << i;
        }
    }
}

// Each refusal must return false with a reason, and the last check shows that a frame in changed
// is skipped before it could fail.
TEST(CarryFrames, RefusesWhatItCannotCarry) {
    // CRM has no 2.3 counterpart; the three-byte PIC payload is shorter than encoding, format and
    // picture type need; grouping plus data length asks for five bytes from two; compression flag
    // 0x08 comes without 0x01.
    const Case cases[] = {
        {"2.2 id without a 2.3 counterpart",
         2,
         {Raw("TT2", Text("T")), Raw("CRM", B("o\0x"))},
         {},
         {}},
        {"2.2 picture too short", 2, {Raw("PIC", B("\0PN"))}, {}, {}},
        {"2.4 flags announce more than the frame holds",
         4,
         {Raw("TIT2", "\x01\x02", 0, 0x41)},
         {},
         {}},
        {"2.4 compression without the data length", 4, {Raw("TIT2", B("zzzz"), 0, 0x08)}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<tags::id3::CarriedFrame> out;
        QString failure;
        // changed is empty here, so every frame must be carried.
        EXPECT_FALSE(tags::id3::CarryFrames(c.in, c.version, 0, {}, out, failure));
        // A refusal without a reason in failure also fails the case.
        EXPECT_FALSE(failure.isEmpty());
    }
    // A frame that the text model replaces need not be carried.
    std::vector<tags::id3::CarriedFrame> out;
    QString failure;
    // This is the same compressed frame without a data length as above, but TIT2 is in changed, so
    // it is left out and no failure arises.
    EXPECT_TRUE(
        tags::id3::CarryFrames({Raw("TIT2", B("zzzz"), 0, 0x08)}, 4, 0, {"TIT2"}, out, failure));
    EXPECT_TRUE(out.empty());
}
