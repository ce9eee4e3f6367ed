# Engine throughput: seconds of 44.1 kHz audio the engine processes per second of one core.
add_executable(bench_engine ${CMAKE_CURRENT_LIST_DIR}/bench_engine.cpp)
# The drum track comes from the engine tests' signals in the shared test support.
target_link_libraries(bench_engine PRIVATE tarnwell::tempoprobe tarnwell::testsupport
  benchmark::benchmark)
