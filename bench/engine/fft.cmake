# The frame transform against FFTW's real-to-complex transform of the same length.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
add_executable(bench_fft ${CMAKE_CURRENT_LIST_DIR}/bench_fft.cpp)
target_link_libraries(bench_fft PRIVATE tarnwell::tempoprobe_engine benchmark::benchmark
  PkgConfig::FFTW3)
# The transform is internal to the engine.
target_include_directories(bench_fft PRIVATE ${PROJECT_SOURCE_DIR}/dsp/tempoprobe)
