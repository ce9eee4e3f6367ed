// The list-file format and the version file, without a window.

#include <gtest/gtest.h>

#include <QSet>

#include "listfiles.h"
#include "updatecheck.h"

using namespace mainwindow;

namespace {

ListRow Row(const QString& key, const QString& path, const QString& bpm, const QString& conf) {
    ListRow r;
    r.statusKey = key;
    r.path = path;
    r.fileName = path.section(QLatin1Char('/'), -1);
    r.bpm = bpm;
    r.confidence = conf;
    return r;
}

// Paths in this set "exist".
struct FakeFiles {
    QSet<QString> present;
    std::function<bool(const QString&)> fn() const {
        return [this](const QString& p) { return !p.isEmpty() && present.contains(p); };
    }
};

}  // namespace

TEST(ListFileFormat, LineLayout) {
    EXPECT_EQ(FormatListFileLine(Row("CompletedFile", "/m/a b.mp3", "120", "87%")),
              QStringLiteral("<|Icon|>CompletedFile<|Icon|>\t<|File|>/m/a b.mp3<|File|>\t"
                             "<|BPM|>120<|BPM|>\t<|Conf|>87%<|Conf|>\r\n"));
    // A row under analysis has no result yet and is stored as unanalysed.
    EXPECT_EQ(FormatListFileLine(Row("AnalysisInProc", "/m/x.wav", "-", "-")),
              QStringLiteral("<|Icon|>MusicFile<|Icon|>\t<|File|>/m/x.wav<|File|>\t"
                             "<|BPM|>-<|BPM|>\t<|Conf|>-<|Conf|>\r\n"));
    // Non-ASCII paths go through unchanged (the file is written in the locale's encoding).
    EXPECT_TRUE(FormatListFileLine(Row("MusicFile", QStringLiteral("/m/Café ♫.mp3"), "-", "-"))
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ListMarkerValue(QString::fromUtf8(c.line), QString::fromUtf8(c.marker)), c.value);
    }
}

TEST(ListFileFormat, LinesEndAtTheLastCrLf) {
    struct Case {
        const char* text;
        QStringList lines;
    } const cases[] = {
        {"", {}},
        {"no line break at all", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a"}},             // the last line lacks CR LF: not read
        {"a\nb\rc\r\n", {"a\nb\rc"}},  // a lone LF or CR does not end a line
        {"\r\n\r\nx\r\n", {"", "", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        QStringList got;
        for (QStringView v : ListFileLines(text)) got << v.toString();
        EXPECT_EQ(got, c.lines);
    }
}

TEST(ListFileFormat, RowsFromLines) {
    FakeFiles files;
    files.present = {"/m/a.mp3", "/m/b.ogg"};
    struct Case {
        const char* what;
        const char* line;
        ListRow row;
    } const cases[] = {
        {"stored key kept",
         "<|Icon|>CompletedFile<|Icon|>\t<|File|>/m/"
         "a.mp3<|File|>\t<|BPM|>120<|BPM|>\t<|Conf|>88%<|Conf|>",
         Row("CompletedFile", "/m/a.mp3", "120", "88%")},
        {"no key: MusicFile", "<|File|>/m/a.mp3<|File|><|BPM|>-<|BPM|><|Conf|>-<|Conf|>",
         Row("MusicFile", "/m/a.mp3", "-", "-")},
        {"AnalysisInProc loads as MusicFile",
         "<|Icon|>AnalysisInProc<|Icon|><|File|>/m/b.ogg<|File|>",
         Row("MusicFile", "/m/b.ogg", "", "")},
        {"fields in another order and case",
         "<|conf|>5%<|CONF|>\t<|bpm|>99<|Bpm|>\t<|file|>/m/"
         "b.ogg<|FILE|>\t<|icon|>ErrorFile<|ICON|>",
         Row("ErrorFile", "/m/b.ogg", "99", "5%")},
        {"missing file: SaveFailure, texts kept",
         "<|Icon|>CompletedFile<|Icon|>\t<|File|>/m/"
         "gone.mp3<|File|>\t<|BPM|>140<|BPM|>\t<|Conf|>Entered<|Conf|>",
         Row("SaveFailure", "/m/gone.mp3", "140", "Entered")},
        {"no complete path pair", "<|Icon|>MusicFile<|Icon|>\t<|File|>/m/a.mp3\t<|BPM|>1<|BPM|>",
         Row("SaveFailure", "", "1", "")},
        {"empty line", "", Row("SaveFailure", "", "", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ListRow got = ListRowFromLine(QString::fromUtf8(c.line), files.fn());
        EXPECT_EQ(got.statusKey, c.row.statusKey);
        EXPECT_EQ(got.path, c.row.path);
        EXPECT_EQ(got.fileName, c.row.fileName);
        EXPECT_EQ(got.bpm, c.row.bpm);
        EXPECT_EQ(got.confidence, c.row.confidence);
    }
}

TEST(ListFileFormat, RoundTripKeepsEveryRow) {
    const QVector<ListRow> rows = {
        Row("MusicFile", "/m/one.mp3", "-", "-"),
        Row("CompletedFile", "/m/two.mp3", "128", "91%"),
        Row("ErrorFile", "/m/three.wav", "Timeout", "44%"),
        Row("ErrorFile", "/m/four.wav", "Skipped", "-"),
        Row("SaveSuccessful", QStringLiteral("/m/ünï cödé/five.mp3"), "100", "Entered"),
        Row("MusicFileWithBPM", "/m/six.mp3", "", ""),
        Row("AnalysisInProc", "/m/seven.mp3", "-", "-"),
    };
    FakeFiles files;
    for (const ListRow& r : rows) files.present.insert(r.path);
    files.present.remove("/m/three.wav");  // vanished since the save

    QString text;
    for (const ListRow& r : rows) text += FormatListFileLine(r);
    const QVector<QStringView> lines = ListFileLines(text);
    ASSERT_EQ(lines.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].path.toStdString());
        const ListRow got = ListRowFromLine(lines[i], files.fn());
        QString key = rows[i].statusKey;
        if (key == "AnalysisInProc") key = "MusicFile";
        if (i == 2) key = "SaveFailure";
        EXPECT_EQ(got.statusKey, key);
        EXPECT_EQ(got.path, rows[i].path);
        EXPECT_EQ(got.fileName, rows[i].fileName);
        EXPECT_EQ(got.bpm, rows[i].bpm);
        EXPECT_EQ(got.confidence, rows[i].confidence);
    }
}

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
    EXPECT_EQ(CurrentVersionText(), QStringLiteral("2.2.61"));
}
