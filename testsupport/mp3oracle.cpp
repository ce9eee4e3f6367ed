/*
 * Runs the mutagen oracle script under /usr/bin/python3 with the given arguments and returns what
 * it printed.
 */
#include "mp3oracle.h"

#include <QProcess>

namespace testsupport {

std::string RunOracle(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(TARNWELL_MUTAGEN_ORACLE)} + args);
    // Not finishing within 60 seconds, crashing or exiting nonzero all count as failure, and the
    // script's standard error is returned after "ERROR ".
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return "ERROR " + p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
}

}  // namespace testsupport
