// main() of the GoogleTest programs that run in the sandbox described in sandbox.h.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include "sandbox.h"

namespace {
// Points at the QTemporaryDir on main's stack, so TestRoot works only while main is running, after
// this is set.
QTemporaryDir* g_root = nullptr;
}

QString testsupport::TestRoot() {
    return g_root->path();
}

int main(int argc, char** argv) {
    // Set before QApplication is constructed, because the platform plugin is chosen at
    // construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    // Exit code 2 tells a failed sandbox apart from failed tests, which RUN_ALL_TESTS reports as
    // 1.
    if (!root.isValid()) return 2;
    g_root = &root;
    const QByteArray base = root.path().toLocal8Bit();
    for (const char* sub : {"/home", "/config", "/data", "/cache", "/system", "/tmp"})
        QDir().mkpath(root.path() + QLatin1String(sub));
    qputenv("HOME", base + "/home");
    qputenv("XDG_CONFIG_HOME", base + "/config");
    qputenv("XDG_DATA_HOME", base + "/data");
    qputenv("XDG_CACHE_HOME", base + "/cache");
    qputenv("XDG_CONFIG_DIRS", base + "/system");
    qputenv("TMPDIR", base + "/tmp");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       root.path() + QStringLiteral("/config"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope,
                       root.path() + QStringLiteral("/system"));

    // QApplication strips the Qt options it recognises from argc/argv, so GoogleTest parses only
    // the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // `root` is destroyed after the tests finish, which deletes the whole sandbox.
    return RUN_ALL_TESTS();
}
