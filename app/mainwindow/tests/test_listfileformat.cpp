// The list-file format and the version file, without a window.

#include <gtest/gtest.h>

#include <QSet>
#include <random>

#include "faketime.h"
#include "listfiles.h"
#include "listrows.h"
#include "modtarnwell.h"
#include "updatecheck.h"
#include "yieldpacer.h"

using namespace mainwindow;
using testsupport::Row;

namespace {

// Paths in this set "exist".
struct FakeFiles {
    // Paths the fake file system reports as existing; each test fills this set before asking fn()
    // for its predicate.
    QSet<QString> present;
    // The predicate captures this struct by pointer, so the FakeFiles must outlive every call to
    // the returned function; an empty path is reported missing even if the set holds one.
    std::function<bool(const QString&)> fn() const {
        return [this](const QString& p) { return !p.isEmpty() && present.contains(p); };
    }
};

}  // namespace

// Each field sits between two copies of its marker, the fields are TAB-separated and the line ends
// in CR LF; a status key of AnalysisInProc is written as MusicFile, while its BPM and confidence
// texts go out as given.
TEST(ListFileFormat, LineLayout) {
    EXPECT_EQ(FormatListFileLine(Row("/m/a b.mp3", "CompletedFile", "120", "87%")),
              QStringLiteral("<|Icon|>CompletedFile<|Icon|>\t<|File|>/m/a b.mp3<|File|>\t"
                             "<|BPM|>120<|BPM|>\t<|Conf|>87%<|Conf|>\r\n"));
    // A row under analysis has no result yet and is stored as unanalysed.
    EXPECT_EQ(FormatListFileLine(Row("/m/x.wav", "AnalysisInProc", "-", "-")),
              QStringLiteral("<|Icon|>MusicFile<|Icon|>\t<|File|>/m/x.wav<|File|>\t"
                             "<|BPM|>-<|BPM|>\t<|Conf|>-<|Conf|>\r\n"));
    // Non-ASCII paths go through unchanged (the file is written in the locale's encoding).
    EXPECT_TRUE(FormatListFileLine(Row(QStringLiteral("/m/Café ♫.mp3"), "MusicFile", "-", "-"))
                    .contains(QStringLiteral("<|File|>/m/Café ♫.mp3<|File|>")));
}

TEST(ListFileFormat, MarkerValues) {
    struct Case {
        const char* line;
        const char* marker;
        std::optional<QString> value;
    } const cases[] = {
        {"<|BPM|>120<|BPM|>", "<|BPM|>", QStringLiteral("120")},
        {"<|bpm|>120<|BpM|>", "<|BPM|>", QStringLiteral("120")},      // any letter case
        {"<|BPM|>1<|BPM|>2<|BPM|>", "<|BPM|>", QStringLiteral("1")},  // first two of three
        {"<|BPM|>120", "<|BPM|>", std::nullopt},                      // one marker only
        {"<|Conf|>9<|Conf|>", "<|BPM|>", std::nullopt},               // no marker at all
        {"<|BPM|><|BPM|>", "<|BPM|>", QString()},                     // empty value
        {"junk<|File|>/a<|File|>more", "<|FILE|>", QStringLiteral("/a")},
        {"<|BPM|>\t<|BPM|>", "<|BPM|>", QStringLiteral("\t")},
        {"<|BPM|>Tempo \xc3\xbc \xe2\x99\xab<|BPM|>", "<|BPM|>", QStringLiteral("Tempo ü ♫")},
        {"<|<|BPM|<|BPM|><<|BPM|>>", "<|BPM|>", QStringLiteral("<")},  // look-alikes around it
        {"<|File|>a<|BPM|>b<|File|>", "<|BPM|>", std::nullopt},        // one inside another's value
        {"<|BPM|>\xff\xfe<|BPM|>", "<|BPM|>", QString(2, QChar::ReplacementCharacter)},
        // Only ASCII letters match the markers' letters: the long s and the Kelvin sign, which
        // fold to ASCII letters, appear in none of them.
        {"<|BPM|>\xc5\xbf \xe2\x84\xaa<|BPM|>", "<|BPM|>", QStringLiteral("ſ \u212A")},
        {"<|\xc4\xb0"
         "con|>x<|icon|>y<|ICON|>",
         "<|Icon|>", QStringLiteral("y")},
    };
    for (const Case& c : cases) {
        // The cases share one test body, so the trace names the failing line.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ListMarkerValue(QByteArrayView(c.line), QString::fromUtf8(c.marker)), c.value);
    }
}

// ListFileLines splits only at CR LF pairs and drops whatever follows the last one. Trace for the
// CR/LF mix: the first CR LF begins at the second byte, giving the line made of one CR; the LF
// that follows, up to the next CR LF, is the second line.
TEST(ListFileFormat, LinesEndAtTheLastCrLf) {
    struct Case {
        QByteArray bytes;
        QList<QByteArray> lines;
    } const cases[] = {
        {"", {}},
        {"no line break at all", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a"}},             // the last line lacks CR LF: not read
        {"a\nb\rc\r\n", {"a\nb\rc"}},  // a lone LF or CR does not end a line
        {"\r\n\r\nx\r\n", {"", "", "x"}},
        {"\r\r\n\n\r\n", {"\r", "\n"}},
        {"a\r", {}},
        // A byte order mark opens the file, not its first line; inside a line it is text.
        {"\xef\xbb\xbf"
         "a\r\n\xef\xbb\xbf"
         "b\r\n",
         {"a",
          "\xef\xbb\xbf"
          "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        QList<QByteArray> got;
        // Each view is copied to a QByteArray so the result can be compared with the expected
        // list.
        for (QByteArrayView v : ListFileLines(c.bytes)) got << v.toByteArray();
        EXPECT_EQ(got, c.lines);
    }
}

// Fields are found by marker in any order and letter case. A missing key loads as MusicFile and
// AnalysisInProc as MusicFile. A missing BPM or confidence field gives empty text. A path without
// a complete marker pair, or one that the predicate reports missing, makes the row SaveFailure,
// and its BPM and confidence texts are kept.
TEST(ListFileFormat, RowsFromLines) {
    FakeFiles files;
    // Only these two paths exist, so the /m/gone.mp3 case below finds its file missing.
    files.present = {"/m/a.mp3", "/m/b.ogg"};
    struct Case {
        const char* what;
        const char* line;
        ListRow row;
    } const cases[] = {
        {"stored key kept",
         "<|Icon|>CompletedFile<|Icon|>\t<|File|>/m/"
         "a.mp3<|File|>\t<|BPM|>120<|BPM|>\t<|Conf|>88%<|Conf|>",
         Row("/m/a.mp3", "CompletedFile", "120", "88%")},
        {"no key: MusicFile", "<|File|>/m/a.mp3<|File|><|BPM|>-<|BPM|><|Conf|>-<|Conf|>",
         Row("/m/a.mp3", "MusicFile", "-", "-")},
        {"AnalysisInProc loads as MusicFile",
         "<|Icon|>AnalysisInProc<|Icon|><|File|>/m/b.ogg<|File|>",
         Row("/m/b.ogg", "MusicFile", "", "")},
        {"fields in another order and case",
         "<|conf|>5%<|CONF|>\t<|bpm|>99<|Bpm|>\t<|file|>/m/"
         "b.ogg<|FILE|>\t<|icon|>ErrorFile<|ICON|>",
         Row("/m/b.ogg", "ErrorFile", "99", "5%")},
        {"missing file: SaveFailure, texts kept",
         "<|Icon|>CompletedFile<|Icon|>\t<|File|>/m/"
         "gone.mp3<|File|>\t<|BPM|>140<|BPM|>\t<|Conf|>Entered<|Conf|>",
         Row("/m/gone.mp3", "SaveFailure", "140", "Entered")},
        {"no complete path pair", "<|Icon|>MusicFile<|Icon|>\t<|File|>/m/a.mp3\t<|BPM|>1<|BPM|>",
         Row("", "SaveFailure", "1", "")},
        {"empty line", "", Row("", "SaveFailure", "", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // files outlives every call here, as the predicate from fn() requires.
        const ListRow got = ListRowFromLine(QByteArrayView(c.line), files.fn());
        EXPECT_EQ(got.statusKey, c.row.statusKey);
        EXPECT_EQ(got.path, c.row.path);
        EXPECT_EQ(got.fileName, c.row.fileName);
        EXPECT_EQ(got.bpm, c.row.bpm);
        EXPECT_EQ(got.confidence, c.row.confidence);
    }
}

// Every row is formatted, the lines are joined into one UTF-8 buffer, and the buffer is split and
// read back; each row must return apart from the two changes the reader makes.
TEST(ListFileFormat, RoundTripKeepsEveryRow) {
    const QVector<ListRow> rows = {
        Row("/m/one.mp3", "MusicFile", "-", "-"),
        Row("/m/two.mp3", "CompletedFile", "128", "91%"),
        Row("/m/three.wav", "ErrorFile", "Timeout", "44%"),
        Row("/m/four.wav", "ErrorFile", "Skipped", "-"),
        Row(QStringLiteral("/m/ünï cödé/five.mp3"), "SaveSuccessful", "100", "Entered"),
        Row("/m/six.mp3", "MusicFileWithBPM", "", ""),
        Row("/m/seven.mp3", "AnalysisInProc", "-", "-"),
    };
    FakeFiles files;
    for (const ListRow& r : rows) files.present.insert(r.path);
    files.present.remove("/m/three.wav");  // vanished since the save

    QByteArray text;
    // The buffer is UTF-8, so the non-ASCII path of the fifth row comes back only through the
    // reader's UTF-8 decoding.
    for (const ListRow& r : rows) text += FormatListFileLine(r).toUtf8();
    const QVector<QByteArrayView> lines = ListFileLines(text);
    // Each formatted line ends in CR LF, so none is dropped as an unterminated last line.
    ASSERT_EQ(lines.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].path.toStdString());
        const ListRow got = ListRowFromLine(lines[i], files.fn());
        QString key = rows[i].statusKey;
        // The seventh row, stored as AnalysisInProc, is written and loaded as MusicFile.
        if (key == "AnalysisInProc") key = "MusicFile";
        // rows[2] is /m/three.wav, removed from the fake files above, so its stored ErrorFile
        // loads as SaveFailure while its Timeout and 44% texts survive.
        if (i == 2) key = "SaveFailure";
        EXPECT_EQ(got.statusKey, key);
        EXPECT_EQ(got.path, rows[i].path);
        EXPECT_EQ(got.fileName, rows[i].fileName);
        EXPECT_EQ(got.bpm, rows[i].bpm);
        EXPECT_EQ(got.confidence, rows[i].confidence);
    }
}

// A path longer than kListPathFieldLimit characters is cut to one character over the limit, and so
// is any other text longer than kListTextFieldLimit. The limit counts characters, not bytes, and
// invalid bytes become one replacement character each before the cut. A row with any field over
// its limit loads as SaveFailure without asking the predicate. With 5000 two-byte characters the
// path keeps pathCut of them, not pathCut bytes.
TEST(ListFileFormat, OverLongFieldsAreCutAndNameNothing) {
    // Every path "exists", and every question is recorded: an over-long field must not reach
    // the file system at all.
    QStringList asked;
    // Records each path asked about and claims it exists, so only the field limits can turn a row
    // into SaveFailure.
    const auto exists = [&asked](const QString& p) {
        asked << p;
        return true;
    };
    const QString smile = QString::fromUcs4(U"\U0001F600");  // two UTF-16 units, four bytes
    const QByteArray big(20 * 1024 * 1024, 'a');             // a 20 MB field
    // A cut keeps one character past the limit, so a cut field still reads as over-long after a
    // save and reload.
    const qsizetype pathCut = kListPathFieldLimit + 1;
    const qsizetype textCut = kListTextFieldLimit + 1;
    struct Case {
        const char* what;
        QByteArray path, key, bpm, conf;
        QString wantPath, wantKey, wantBPM, wantConf;  // wantKey: the row's status key
    } const cases[] = {
        {"path at the limit", "/" + QByteArray(kListPathFieldLimit - 1, 'p'), "ErrorFile", "1", "2",
         "/" + QString(kListPathFieldLimit - 1, 'p'), "ErrorFile", "1", "2"},
        {"path one over", "/" + QByteArray(kListPathFieldLimit, 'p'), "ErrorFile", "1", "2",
         "/" + QString(kListPathFieldLimit, 'p'), "SaveFailure", "1", "2"},
        {"20 MB path", "/" + big, "ErrorFile", "1", "2", "/" + QString(pathCut - 1, 'a'),
         "SaveFailure", "1", "2"},
        {"path of two-byte characters", QString(5000, QChar(0xe9)).toUtf8(), "MusicFile", "-", "-",
         QString(pathCut, QChar(0xe9)), "SaveFailure", "-", "-"},
        {"a cut keeps a surrogate pair whole", ("/" + smile.repeated(3000)).toUtf8(), "MusicFile",
         "-", "-", "/" + smile.repeated(2048), "SaveFailure", "-", "-"},
        {"bytes that are no text", "/" + QByteArray(20000, '\xff'), "MusicFile", "-", "-",
         "/" + QString(pathCut - 1, QChar::ReplacementCharacter), "SaveFailure", "-", "-"},
        {"BPM at the limit", "/m/a.mp3", "CompletedFile", QByteArray(kListTextFieldLimit, '9'), "-",
         "/m/a.mp3", "CompletedFile", QString(kListTextFieldLimit, '9'), "-"},
        {"BPM one over", "/m/a.mp3", "CompletedFile", QByteArray(textCut, '9'), "-", "/m/a.mp3",
         "SaveFailure", QString(textCut, '9'), "-"},
        {"20 MB BPM", "/m/a.mp3", "CompletedFile", big, "-", "/m/a.mp3", "SaveFailure",
         QString(textCut, 'a'), "-"},
        {"20 MB confidence", "/m/a.mp3", "CompletedFile", "120", big, "/m/a.mp3", "SaveFailure",
         "120", QString(textCut, 'a')},
        {"20 MB status key", "/m/a.mp3", big, "120", "9", "/m/a.mp3", "SaveFailure", "120", "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asked.clear();
        // Each case's bytes go between their markers unchanged, so a 20 MB field makes a line of
        // over 20 MB.
        const QByteArray line = "<|Icon|>" + c.key + "<|Icon|>\t<|File|>" + c.path +
                                "<|File|>\t<|BPM|>" + c.bpm + "<|BPM|>\t<|Conf|>" + c.conf +
                                "<|Conf|>";
        const ListRow got = ListRowFromLine(line, exists);
        EXPECT_EQ(got.path, c.wantPath);
        // fileName is the text after the last slash of the path, cut path included.
        EXPECT_EQ(got.fileName, c.wantPath.section('/', -1));
        EXPECT_EQ(got.statusKey, c.wantKey);
        EXPECT_EQ(got.bpm, c.wantBPM);
        EXPECT_EQ(got.confidence, c.wantConf);
        // The predicate always answers true here, so SaveFailure can only come from an over-long
        // field.
        const bool overLong = c.wantKey == StatusKey::SaveFailure;
        // A row within its limits asks about its path exactly once; an over-long row asks about
        // nothing.
        EXPECT_EQ(asked, overLong ? QStringList{} : QStringList{c.wantPath});

        // Saved and loaded again, the row comes back as it loaded: still over the limit, still
        // naming nothing.
        if (!overLong) continue;
        // A cut row holds no marker or line break, so the file can hold it and the reload below is
        // meaningful.
        ASSERT_TRUE(ListFileCanHoldRow(got));
        const QByteArray again = FormatListFileLine(got).toUtf8();
        const ListRow reloaded = ListRowFromLine(ListFileLines(again).value(0), exists);
        EXPECT_EQ(reloaded.statusKey, StatusKey::SaveFailure);
        EXPECT_EQ(reloaded.path, got.path);
        EXPECT_EQ(reloaded.bpm, got.bpm);
        EXPECT_EQ(reloaded.confidence, got.confidence);
        // A cut path stays too long to be looked up.
        if (got.path.size() > kListPathFieldLimit) {
            EXPECT_EQ(asked, QStringList{});
        }
    }
}

TEST(ListFileFormat, ALongLineIsSearchedWithYields) {
    // A BPM field of "<|" pairs, where the search has most to compare, between real markers.
    // With a clock that moves on at every look, every step of the search is a yield: one for
    // each kMarkerSearchStepBytes of the line, and the row is read as without a pacer.
    const QByteArray pairs = QByteArray("<|").repeated(2 * 1024 * 1024);
    const QByteArray line = "<|Icon|>CompletedFile<|Icon|>\t<|File|>/m/a.mp3<|File|>\t<|BPM|>" +
                            pairs + "<|BPM|>\t<|Conf|>87%<|Conf|>";
    const auto exists = [](const QString&) { return true; };
    // The read without a pacer is the reference the paced read must match.
    const ListRow plain = ListRowFromLine(line, exists);

    // FakeTime with a step of kIntervalMs moves the clock a full pacer interval at each reading,
    // so every check the search makes yields.
    testsupport::FakeTime time(services::YieldPacer::kIntervalMs);
    services::YieldPacer pacer;
    const ListRow paced = ListRowFromLine(line, exists, &pacer);
    // Integer division counts the whole steps in the line; the bound accepts one yield fewer than
    // that.
    EXPECT_GE(time.yields(), line.size() / kMarkerSearchStepBytes - 1);
    for (const ListRow* row : {&plain, &paced}) {
        EXPECT_EQ(row->path, QStringLiteral("/m/a.mp3"));
        EXPECT_EQ(row->statusKey, StatusKey::SaveFailure);  // the BPM text is over its limit
        // The kept BPM is the first kListTextFieldLimit + 1 bytes of the pairs; being ASCII, they
        // read the same as Latin-1.
        EXPECT_EQ(row->bpm, QString::fromLatin1(pairs.first(kListTextFieldLimit + 1)));
        EXPECT_EQ(row->confidence, QStringLiteral("87%"));
    }
}

TEST(ListFileFormat, RowsTheFileCannotHold) {
    struct Case {
        const char* what;
        ListRow row;
        bool held;
    } const cases[] = {
        {"plain row", Row("/m/a.mp3", "CompletedFile", "120", "88"), true},
        {"CR LF in the path", Row("/m/a\r\nb.mp3", "MusicFile", "-", "-"), false},
        {"LF in the path", Row("/m/a\nb.mp3", "MusicFile", "-", "-"), false},
        {"CR in the path", Row("/m/a\rb.mp3", "MusicFile", "-", "-"), false},
        {"path marker in the path", Row("/m/<|File|>.mp3", "MusicFile", "-", "-"), false},
        {"other marker in the path", Row("/m/x<|Conf|>.mp3", "MusicFile", "-", "-"), false},
        {"marker in another case", Row("/m/x<|bPm|>.mp3", "MusicFile", "-", "-"), false},
        {"marker in the BPM", Row("/m/a.mp3", "CompletedFile", "1<|Icon|>2", "-"), false},
        {"marker in the confidence", Row("/m/a.mp3", "CompletedFile", "1", "<|FILE|>"), false},
        {"LF in the confidence", Row("/m/a.mp3", "CompletedFile", "1", "8\n"), false},
        {"marker in the status key", Row("/m/a.mp3", "Music<|conf|>File", "-", "-"), false},
        {"CR in the status key", Row("/m/a.mp3", "MusicFile\r", "-", "-"), false},
        // Near misses: none of them is a marker or a line break.
        {"marker look-alikes",
         Row("/m/<|Files|> <|Fil e|> |> <| <|BPM|.mp3", "MusicFile", "-", "-"), true},
        {"TAB and byte order mark", Row(QStringLiteral("/m/\t\ufeffa.mp3"), "MusicFile", "\t", ""),
         true},
        {"dotted capital I", Row(QStringLiteral("/m/<|İcon|>.mp3"), "MusicFile", "-", "-"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ListFileCanHoldRow(c.row), c.held);
        // Each row the file can hold must also come back unchanged after a write, a split and a
        // read.
        if (!c.held) continue;
        const QByteArray line = FormatListFileLine(c.row).toUtf8();
        const QVector<QByteArrayView> lines = ListFileLines(line);
        // A held row must give exactly one line, with no CR LF inside it.
        ASSERT_EQ(lines.size(), 1);
        const ListRow got = ListRowFromLine(lines[0], [](const QString&) { return true; });
        EXPECT_EQ(got.path, c.row.path);
        EXPECT_EQ(got.bpm, c.row.bpm);
        EXPECT_EQ(got.confidence, c.row.confidence);
    }
}

// This checks ListFileCanHoldRow and the reader together: whatever the check accepts must come
// back field for field.
TEST(ListFileFormat, EveryRowTheFileHoldsComesBackExactly) {
    // Texts built from the pieces that could confuse the reader: marker fragments in any case,
    // line-break characters, TABs and characters beyond ASCII. Whatever the save writes must
    // load back unchanged, line for line.
    const QStringList pieces = {
        "<",  "|", ">", "<|", "|>", "Icon",       "file", "BPM", "cOnF",   "\r",       "\n",
        "\t", "a", "/", "ü",  "♫",  "\U0001F600", "İ",    "ſ",   "\u212A", "<|File|>", "<|bpm|>"};
    // A fixed seed gives the same 5000 rows on each run, so a failure repeats.
    std::mt19937 random(20240611);
    const auto text = [&] {
        QString t;
        // Each text has 0 to 8 pieces, so empty fields occur as well.
        const int n = int(random() % 9);
        for (int i = 0; i < n; ++i) t += pieces[random() % pieces.size()];
        return t;
    };
    QVector<ListRow> held;
    QByteArray file;
    int refused = 0;
    for (int i = 0; i < 5000; ++i) {
        // Every path begins with a slash; the other three fields may hold any text, empty
        // included.
        const ListRow row = Row("/" + text(), text(), text(), text());
        if (!ListFileCanHoldRow(row)) {
            ++refused;
            continue;
        }
        held << row;
        file += FormatListFileLine(row).toUtf8();
    }
    // Without both refused and held rows the round trip would test only one side of the check.
    ASSERT_GT(refused, 0);
    ASSERT_GT(held.size(), 0);
    const QVector<QByteArrayView> lines = ListFileLines(file);
    ASSERT_EQ(lines.size(), held.size());
    for (int i = 0; i < held.size(); ++i) {
        const ListRow got = ListRowFromLine(lines[i], [](const QString&) { return true; });
        // ASSERT stops at the first differing row, and the streamed index names it.
        ASSERT_EQ(got.path, held[i].path) << i;
        ASSERT_EQ(got.bpm, held[i].bpm) << i;
        ASSERT_EQ(got.confidence, held[i].confidence) << i;
        QString key = held[i].statusKey;
        // The reader turns AnalysisInProc into MusicFile, as in RoundTripKeepsEveryRow.
        if (key == StatusKey::AnalysisInProc) key = StatusKey::MusicFile;
        ASSERT_EQ(got.statusKey, key.replace(StatusKey::AnalysisInProc, StatusKey::MusicFile)) << i;
    }
}

// The suffix .tal is added unless the name already ends in .tal in any letter case, so a bare
// "tal" and "mix.tally" still get it, while ".tal" stays as typed.
TEST(ListFileFormat, SaveNames) {
    struct Case {
        const char* typed;
        const char* saved;
    } const cases[] = {
        {"list", "list.tal"}, {"List.TAL", "List.TAL"},
        {"abc", "abc.tal"},   {"songs.txt", "songs.txt.tal"},
        {"x.tal", "x.tal"},   {"a.TaL", "a.TaL"},
        {"tal", "tal.tal"},   {"ab", "ab.tal"},
        {".tal", ".tal"},     {"mix.tally", "mix.tally.tal"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListFileSaveName(QString::fromUtf8(c.typed)), QString::fromUtf8(c.saved))
            << c.typed;
}

TEST(VersionFile, Contents) {
    struct Case {
        const char* what;
        const char* text;
        bool readable;
        const char* latest;
        const char* address;
    } const cases[] = {
        {"version only", "2.3.0\r\n", true, "2.3.0", ""},
        {"no CR LF", "2.3.0", false, "", ""},
        {"LF only", "2.3.0\nhttp://x/\n", false, "", ""},
        {"empty", "", false, "", ""},
        {"blank first line", "\r\n2.3.0\r\n", true, "", ""},
        {"blanks trimmed", "  2.3.0  \r\n  https://dl.example/t.zip  \r\n", true, "2.3.0",
         "https://dl.example/t.zip"},
        {"address over two lines", "2.3.0\r\nhttp://dl.example/\r\ntarnwell.zip\r\n", true, "2.3.0",
         "http://dl.example/tarnwell.zip"},
        {"scheme in any case", "2.3.0\r\nHtTpS://DL.example/a\r\n", true, "2.3.0",
         "HtTpS://DL.example/a"},
        {"file path is no address", "2.3.0\r\nC:\\setup.exe\r\n", true, "2.3.0", ""},
        {"other scheme is no address", "2.3.0\r\nftp://dl.example/a\r\n", true, "2.3.0", ""},
        {"javascript is no address", "2.3.0\r\njavascript:alert(1)\r\n", true, "2.3.0", ""},
        {"scheme not at the start", "2.3.0\r\nsee http://dl.example\r\n", true, "2.3.0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VersionFileContent v = ParseVersionFile(QString::fromUtf8(c.text));
        EXPECT_EQ(v.readable, c.readable);
        EXPECT_EQ(v.latestVersion, QString::fromUtf8(c.latest));
        EXPECT_EQ(v.downloadAddress, QString::fromUtf8(c.address));
    }
    // The expected version text is a fixed literal, so this check fails whenever the program's
    // version text changes.
    EXPECT_EQ(start::FullVersionText(), QStringLiteral("2.2.61"));
}
