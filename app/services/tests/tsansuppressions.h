#pragma once

// Qt and GLib are not built with ThreadSanitizer, so it cannot see the locks with which they
// hand work to their own threads (the file system model's file-info gatherer, the network
// thread) and reports every hand-over as a race. Our windows run on the user-interface thread
// only. Include this header in exactly one file of a test program.

extern "C" __attribute__((visibility("default"))) inline const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n"
           "race:libQt6Network.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "race:libglib-2.0.so\n";
}
