// FluidSynth renders through OpenMP, whose runtime (libgomp) is not built for the thread
// sanitizer; its own hand-offs would otherwise be reported as races.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "called_from_lib:libgomp.so.1\n"
           "race:libgomp.so.1\n";
}
#endif
