# One static library per subsystem directory: public headers in include/,
# sources in src/ (searched recursively), tests in test/.
#
#   hora_add_library(<target> [DEPS <targets...>])
#   hora_add_tests(<target> [NAME <exe>] [DEPS <targets...>] [LABELS <labels...>] [SOURCES <files...>])
function(hora_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target}
      PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
      PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# Test executables labelled "threaded" also run under ThreadSanitizer; the
# target threaded_tests builds just them.
function(hora_register_threaded_tests exe)
  set_property(GLOBAL APPEND PROPERTY HORA_THREADED_TEST_TARGETS ${exe})
endfunction()

# A program that threaded tests start (not a test executable itself): built
# by threaded_tests, not listed for the stress run.
function(hora_register_threaded_helper exe)
  set_property(GLOBAL APPEND PROPERTY HORA_THREADED_HELPER_TARGETS ${exe})
endfunction()

# GoogleTest and GoogleMock are the heaviest headers of every test source:
# each test executable compiles them once, as a precompiled header.
option(HORA_TEST_PCH "Precompile the GoogleTest headers of test executables" ON)
function(hora_test_pch exe)
  if(HORA_TEST_PCH)
    target_precompile_headers(${exe} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endfunction()

# CTest runs each test executable as one test: starting a sanitized
# executable costs about half a second, which per test case made up most of a
# test run (about 2,900 starts). With HORA_TEST_PER_CASE every GoogleTest case
# is a CTest test of its own instead, for selecting cases with `ctest -R`.
option(HORA_TEST_PER_CASE "Register every GoogleTest case as a CTest test of its own" OFF)

# Registers the GoogleTest executable `exe` with CTest; with the label
# "threaded" it is also built by threaded_tests and stressed.
#
#   hora_register_gtests(<exe> [LABELS <labels...>])
function(hora_register_gtests exe)
  cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
  if("threaded" IN_LIST ARG_LABELS)
    hora_register_threaded_tests(${exe})
  endif()
  if(HORA_TEST_PER_CASE)
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 30
      PROPERTIES TIMEOUT 120 LABELS "${ARG_LABELS}")
  else()
    add_test(NAME ${exe} COMMAND ${exe})
    # Every case bounds its own waits; this bounds the whole executable on a
    # loaded machine.
    set_tests_properties(${exe} PROPERTIES TIMEOUT 900 LABELS "${ARG_LABELS}")
  endif()
endfunction()

# Builds every test/*.cpp (or the given SOURCES) of the current directory into
# one GoogleTest executable and registers its tests with CTest.
function(hora_add_tests target)
  if(NOT HORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "NAME" "DEPS;LABELS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/*.cpp)
  endif()
  if(NOT srcs)
    return()
  endif()
  set(exe ${target}_tests)
  if(ARG_NAME)
    set(exe ${ARG_NAME})
  endif()
  add_executable(${exe} ${srcs})
  target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/test)
  target_link_libraries(${exe} PRIVATE ${target} ${ARG_DEPS} GTest::gmock_main GTest::gtest GTest::gmock)
  hora_test_pch(${exe})
  hora_register_gtests(${exe} LABELS ${ARG_LABELS})
endfunction()

# A libFuzzer target and its regression replay.
#
#   hora_add_fuzzer(<name> SOURCE <file> CORPUS <dir> DEPS <targets...>)
#
# The source defines LLVMFuzzerTestOneInput. With HORA_BUILD_FUZZERS and clang,
# <name> is a libFuzzer binary. With tests on, <name>_replay runs the function
# over every file of the corpus directory and is registered with CTest.
function(hora_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  if(HORA_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${ARG_SOURCE})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  endif()
  if(HORA_BUILD_TESTS)
    add_executable(${name}_replay ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${ARG_DEPS})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${ARG_CORPUS})
    set_tests_properties(${name}_replay PROPERTIES TIMEOUT 300 LABELS fuzz-replay)
  endif()
endfunction()
