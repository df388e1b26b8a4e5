# Includes name a file's path from the repository root ("core/kernel/src/page/page.h",
# "core/engine/src/query/api.h", "dist/ffi/frame.h"): the root is the one include directory.
function(zorvial_library target srcdir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${srcdir}/*.cpp ${srcdir}/*.c)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  zorvial_unity_build(${target})
endfunction()

# A library's sources are compiled a few at a time in one translation unit (a unity build):
# neighbouring files share their headers, which is most of the compile time. It holds because
# no two files of a library define the same file-local name or leave a macro defined, which
# scripts/check-file-locals checks.
function(zorvial_unity_build target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# One test binary of every test file under testdir, built as a unity build: the test files of a
# binary are compiled a few at a time in one translation unit.
function(zorvial_tests target testdir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${testdir}/*.cpp)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  zorvial_unity_build(${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
