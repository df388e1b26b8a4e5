# Includes name a file's path from the repository root ("core/kernel/src/page/page.h",
# "core/engine/src/query/api.h", "dist/ffi/frame.h"): the root is the one include directory.
function(zorvial_library target srcdir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${srcdir}/*.cpp ${srcdir}/*.c)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  zorvial_unity_build(${target})
endfunction()

# A library's sources are compiled sixteen at a time in one translation unit (a unity build):
# neighbouring files share their headers and the inline code they use, which is much of the
# compile time. It holds because no two files of a library define the same file-local name or
# leave a macro defined, which scripts/check-file-locals checks.
function(zorvial_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
endfunction()

# Compile options of the tests' own code (scripts/build test sets them), kept apart from the
# libraries' so the sanitizer build can compile the code under test and the tests differently.
set(ZORVIAL_TEST_CXX_FLAGS "" CACHE STRING "Extra compile options of the tests' own sources")
function(zorvial_test_flags target)
  separate_arguments(flags UNIX_COMMAND "${ZORVIAL_TEST_CXX_FLAGS}")
  target_compile_options(${target} PRIVATE ${flags})
endfunction()

# One test binary of every test file (`*_test.cpp`) under testdir, built as a unity build: the
# test files of a binary are compiled 24 at a time in one translation unit. Test files share more inline code
# than library files (the assertion templates, the fixtures of tests/support), which each unit
# compiles once more: larger units save more here. The largest unit of 24 takes about 2.2 GiB in
# the sanitizer build; keep a unit well under 3 GiB.
#
# CTest runs the binary as one test per twelve test files, each a shard of its tests
# (GoogleTest's own sharding), rather than one process per test: under the sanitizers a process
# start costs about a quarter of a second, which over two thousand tests was a third of the
# suite's time. A failing shard prints the failing tests by name; run one alone with
# `--gtest_filter`.
#
# The tests named after SLOW (GoogleTest filter patterns, `Suite.Name` or `Suite.*`) are left out
# of the shards and run each as a test of its own, `<target>.slow.<n>` (so that CTest runs them
# side by side), labelled `slow`: `ctest -LE slow` is the quick run without them.
function(zorvial_tests target testdir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SLOW")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${testdir}/*_test.cpp)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main)
  zorvial_unity_build(${target})
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE 24)
  zorvial_test_flags(${target})
  set(quick "")
  if(arg_SLOW)
    set(n 0)
    foreach(pattern IN LISTS arg_SLOW)
      add_test(NAME ${target}.slow.${n} COMMAND ${target} --gtest_filter=${pattern})
      set_tests_properties(${target}.slow.${n} PROPERTIES TIMEOUT 600 LABELS slow)
      math(EXPR n "${n} + 1")
    endforeach()
    list(JOIN arg_SLOW ":" slow)
    set(quick ";GTEST_FILTER=-${slow}")
  endif()
  list(LENGTH sources files)
  math(EXPR shards "(${files} + 11) / 12")
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${target}.${shard} COMMAND ${target})
    set_tests_properties(${target}.${shard} PROPERTIES TIMEOUT 600
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}${quick}")
  endforeach()
endfunction()
