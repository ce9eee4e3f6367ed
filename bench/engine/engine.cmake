# Engine throughput: seconds of 44.1 kHz audio the engine processes per second of one core.
add_executable(bench_engine ${CMAKE_CURRENT_LIST_DIR}/bench_engine.cpp)
target_link_libraries(bench_engine PRIVATE tarnwell::tempoprobe benchmark::benchmark)
# The drum track generator of the engine tests.
target_include_directories(bench_engine PRIVATE ${PROJECT_SOURCE_DIR}/dsp/tempoprobe/tests)
