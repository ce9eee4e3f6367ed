// Qt, GLib and FluidSynth's OpenMP runtime are not built with ThreadSanitizer, so it cannot see
// the locks with which they hand work to their own threads and reports every hand-over as a
// race. What the run shares between threads (the engine instance, the DSP lock) is ours and
// stays checked.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "race:libglib-2.0.so\n"
           "called_from_lib:libgomp.so.1\n"
           "race:libgomp.so.1\n";
}
#endif
