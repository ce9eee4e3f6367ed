# The sanitizers' run-time settings for everything CTest runs: unit tests, window tests and the
# real program under a virtual display. tarnwell_add_gtest and tarnwell_add_qtest apply
# TARNWELL_TEST_SANITIZER_ENV to every test; a test that starts the whole program adds
# TARNWELL_PROGRAM_SANITIZER_ENV. Both are ENVIRONMENT_MODIFICATION entries, so a caller's own
# options are kept and these follow them.
#
#   thread     suppressions for the libraries that are not built with the sanitizer
#              (tsan.supp); stop at the first report; tests start helper programs (python3,
#              ffmpeg) from processes in which Qt already runs threads, and the child only
#              replaces itself with the program, so a fork there is allowed.
#   address    leaks are errors (the default), but for memory that a library keeps for itself
#              (lsan.supp).
# A test that preloads a library of its own (tarnwell_remotefs) adds
# TARNWELL_PRELOAD_SANITIZER_ENV: the address sanitizer's run-time then no longer comes first
# among the libraries, which it checks for and which does not matter to it here.
set(TARNWELL_TEST_SANITIZER_ENV "")
set(TARNWELL_PROGRAM_SANITIZER_ENV "")
set(TARNWELL_PRELOAD_SANITIZER_ENV "")
if(TARNWELL_SANITIZE MATCHES "thread")
  list(APPEND TARNWELL_TEST_SANITIZER_ENV
    "TSAN_OPTIONS=string_append: suppressions=${CMAKE_CURRENT_LIST_DIR}/tsan.supp halt_on_error=1 die_after_fork=0")
endif()
if(TARNWELL_SANITIZE MATCHES "address")
  # Leak checking is on by default; one entry per test keeps the list whole through
  # gtest_discover_tests, which takes lists apart.
  list(APPEND TARNWELL_TEST_SANITIZER_ENV
    "LSAN_OPTIONS=string_append: suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
  # The program ends its process from inside the event loop, as its end procedure says, with
  # the window's objects still alive: what is left then is not a leak.
  list(APPEND TARNWELL_PROGRAM_SANITIZER_ENV "ASAN_OPTIONS=string_append: detect_leaks=0")
  list(APPEND TARNWELL_PRELOAD_SANITIZER_ENV "ASAN_OPTIONS=string_append: verify_asan_link_order=0")
endif()
