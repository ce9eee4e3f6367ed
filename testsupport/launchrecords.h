// The programs a test lets the code under test really start: the stand-in program
// (openerstandin.cpp) in their place, and what each run of it wrote down. While a
// LaunchRecords lives, every stand-in started (from this process or a child of it, which
// inherits the environment) writes into the folder of that LaunchRecords; StandInPrograms puts
// it in PATH under the names of the programs it stands in for.
//
//     testsupport::LaunchRecords launched;
//     testsupport::StandInPrograms programs({"xdg-open"});
//     ... the code under test opens a file ...
//     QTRY_COMPARE(launched.read().size(), 1);
//     QCOMPARE(launched.read()[0].descriptors, (QList<int>{0, 1, 2}));
//     ... the code under test refuses to open another ...
//     QVERIFY(launched.allRecorded());  // nothing started that has not been written down
//     QCOMPARE(launched.read().size(), 1);
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>

#include "scopedenv.h"

namespace testsupport {

// The stand-in program.
inline const QString kOpenerStandIn = QStringLiteral(TARNWELL_OPENER_STANDIN);

// The Exec line of a desktop entry (desktopapps.h) whose application the stand-in plays: it
// is started with "--app <id>" before the document, so its record names the application.
inline QByteArray StandInExec(const QString& id) {
    return QFile::encodeName(kOpenerStandIn) + " --app " + id.toUtf8() + " %f";
}

// One run of the stand-in.
struct LaunchRecord {
    QString program;  // as started (argv[0])
    QStringList arguments;
    QString folder;  // its working folder
    qint64 process = 0;
    qint64 session = 0;
    QList<int> descriptors;  // every descriptor it held, ascending
    QStringList targets;     // "<number> <what it refers to>", for messages
};

class LaunchRecords {
public:
    LaunchRecords() = default;
    LaunchRecords(const LaunchRecords&) = delete;
    LaunchRecords& operator=(const LaunchRecords&) = delete;

    // The runs so far that have finished writing, oldest first.
    QList<LaunchRecord> read() const {
        QFileInfoList files =
            QDir(m_folder.path()).entryInfoList({QStringLiteral("*.record")}, QDir::Files);
        std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
            return a.lastModified() < b.lastModified() ||
                   (a.lastModified() == b.lastModified() && a.fileName() < b.fileName());
        });
        QList<LaunchRecord> records;
        for (const QFileInfo& info : std::as_const(files)) {
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly)) continue;
            LaunchRecord record;
            for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
                const QString key = line.section(QLatin1Char(' '), 0, 0);
                const QString value = line.section(QLatin1Char(' '), 1);
                if (key == QLatin1String("program")) record.program = value;
                if (key == QLatin1String("argument")) record.arguments << value;
                if (key == QLatin1String("folder")) record.folder = value;
                if (key == QLatin1String("process")) record.process = value.toLongLong();
                if (key == QLatin1String("session")) record.session = value.toLongLong();
                if (key == QLatin1String("descriptor")) {
                    record.descriptors << value.section(QLatin1Char(' '), 0, 0).toInt();
                    record.targets << value;
                }
            }
            std::sort(record.descriptors.begin(), record.descriptors.end());
            records << record;
        }
        return records;
    }

    // Whether every stand-in started so far has written its record, so that read() holds every
    // run so far: none of them runs without one. (A stand-in writes its record before it ends;
    // the running ones are listed first, so that one ending meanwhile is among the records.)
    bool allRecorded() const {
        const QList<qint64> live = running();
        const QList<LaunchRecord> runs = read();
        return std::all_of(live.cbegin(), live.cend(), [&](qint64 process) {
            return std::any_of(runs.cbegin(), runs.cend(),
                               [&](const LaunchRecord& run) { return run.process == process; });
        });
    }

private:
    // The stand-ins that write into this folder and run: every process of the stand-in's
    // program whose environment names the folder.
    QList<qint64> running() const {
        const QString program = QFileInfo(kOpenerStandIn).canonicalFilePath();
        const QByteArray mark =
            QByteArray(1, '\0') + kVariable + '=' + QFile::encodeName(m_folder.path()) + '\0';
        QList<qint64> found;
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString& entry : entries) {
            bool number = false;
            const qint64 process = entry.toLongLong(&number);
            if (!number) continue;
            const QString base = QStringLiteral("/proc/") + entry;
            if (QFileInfo(base + QStringLiteral("/exe")).canonicalFilePath() != program) continue;
            QFile environment(base + QStringLiteral("/environ"));
            if (environment.open(QIODevice::ReadOnly) &&
                (QByteArray(1, '\0') + environment.readAll()).contains(mark))
                found << process;
        }
        return found;
    }

    static constexpr char kVariable[] = "TARNWELL_TEST_LAUNCH_RECORDS";
    QTemporaryDir m_folder;
    ScopedEnv m_variable{kVariable, QFile::encodeName(m_folder.path())};
};

// Links to the stand-in, named as the programs it stands in for, first in PATH for the scope.
class StandInPrograms {
public:
    explicit StandInPrograms(const QStringList& names)
        : m_path("PATH", QFile::encodeName(m_folder.path()) + ':' + qgetenv("PATH")) {
        for (const QString& name : names) QFile::link(kOpenerStandIn, m_folder.filePath(name));
    }
    StandInPrograms(const StandInPrograms&) = delete;
    StandInPrograms& operator=(const StandInPrograms&) = delete;

    // The link named `name`.
    QString path(const QString& name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
    ScopedEnv m_path;
};

}  // namespace testsupport
