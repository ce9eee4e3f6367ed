// Runs the services tests inside a QApplication on the offscreen platform, with every
// per-user and machine-wide folder redirected into a temporary folder, so no test touches the
// real configuration or home of whoever runs it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include "testenv.h"

using namespace services;

namespace {
QTemporaryDir* g_root = nullptr;
}

// Qt and GLib are not built with ThreadSanitizer, so it cannot see the locks with which they
// hand work to their own threads (the network access thread behind QNetworkAccessManager, the
// file dialog's file-info gatherer) and reports every hand-over as a race. The services run on
// the user-interface thread only; nothing of ours is shared between threads here.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n"
           "race:libQt6Network.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "race:libglib-2.0.so\n";
}

QString TestRoot() {
    return g_root->path();
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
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

    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
