# Warnings, visibility and sanitizers shared by every target.

# One set of warnings for all code of the project. link_libraries() hands it to every target
# created after this point, in this folder and below, so a new component gets it without asking;
# it is also an ordinary target (tarnwell::warnings) for code that is built some other way.
# TARNWELL_WERROR turns the warnings into errors; test.sh sets it in CI builds.
add_library(tarnwell_warnings INTERFACE)
target_compile_options(tarnwell_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wpedantic
  $<$<BOOL:${TARNWELL_WERROR}>:-Werror>)
add_library(tarnwell::warnings ALIAS tarnwell_warnings)
link_libraries(tarnwell_warnings)

# Shared libraries export only what they mark; see tarnwell_shared_library().
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

if(TARNWELL_SANITIZE)
  set(_san_flags -fsanitize=${TARNWELL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_san_flags})
  add_link_options(${_san_flags})
  message(STATUS "Sanitizers: ${TARNWELL_SANITIZE}")
endif()

# The sanitizers' settings for the tests and the programs they start.
include(${PROJECT_SOURCE_DIR}/testsupport/sanitizers.cmake)

# Registers a GoogleTest executable with CTest under a component label.
#   tarnwell_add_gtest(NAME name LABEL label SOURCES ... LIBS ... [TIMEOUT s] [SANDBOX])
# SANDBOX: the tests run inside a QApplication on the offscreen platform, with home, settings and
# temporary folders in a private temporary folder (testsupport/sandbox.h gives its path).
function(tarnwell_add_gtest)
  cmake_parse_arguments(T "SANDBOX" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(T_SANDBOX)
    target_link_libraries(${T_NAME} PRIVATE testsupport_sandbox_main)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(environment)
  if(TARNWELL_TEST_SANITIZER_ENV)
    set(environment ENVIRONMENT_MODIFICATION "${TARNWELL_TEST_SANITIZER_ENV}")
  endif()
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${environment}
    DISCOVERY_TIMEOUT 60)
endfunction()

# Registers a Qt Test executable with CTest under a component label. It runs on the offscreen
# platform, silent audio as fast as decoding allows, and in a home of its own under the build
# folder (HOME, XDG folders, runtime folder and TMPDIR), so that no test reads or writes the
# user's settings; the test empties that home as it starts if it needs a clean one. Renders for
# a person to look at go to renders/ in the build folder (TARNWELL_RENDER_DIR).
#   tarnwell_add_qtest(NAME name LABEL label SOURCES ... LIBS ... [TIMEOUT s] [ENVIRONMENT ...]
#                      [LAUNCHER command ...])
# ENVIRONMENT entries come after the defaults and win over them; LAUNCHER runs the test program
# through another (a virtual display, for example).
function(tarnwell_add_qtest)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;LAUNCHER" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test)
  target_link_libraries(${T_NAME} PRIVATE tarnwell::testsupport_qt tarnwell::testsupport_mp3)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(home ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.home)
  file(MAKE_DIRECTORY ${home}/config ${home}/data ${home}/cache ${home}/runtime ${home}/tmp
       ${home}/Documents)
  # Qt insists on a runtime folder that only its owner can enter.
  file(CHMOD ${home}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  add_test(NAME ${T_NAME} COMMAND ${T_LAUNCHER} $<TARGET_FILE:${T_NAME}>)
  if(TARNWELL_TEST_SANITIZER_ENV)
    set_tests_properties(${T_NAME} PROPERTIES
      ENVIRONMENT_MODIFICATION "${TARNWELL_TEST_SANITIZER_ENV}")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS ${T_LABEL}
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TARNWELL_AUDIO_OUTPUT=nosound_nrt;HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;XDG_RUNTIME_DIR=${home}/runtime;TMPDIR=${home}/tmp;TARNWELL_TEST_HOME=${home};TARNWELL_RENDER_DIR=${CMAKE_BINARY_DIR}/renders;${T_ENVIRONMENT}")
endfunction()
