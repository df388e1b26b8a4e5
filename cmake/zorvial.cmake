# Includes name their library: "kernel/page/page.h", "engine/lib/error.h".
# A generated include root maps each library name onto its src folder.
set(ZORVIAL_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${ZORVIAL_INCLUDE_ROOT})

function(zorvial_library target name srcdir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${srcdir}/*.cpp ${srcdir}/*.c)
  add_library(${target} STATIC ${sources})
  if(NOT EXISTS ${ZORVIAL_INCLUDE_ROOT}/${name})
    file(CREATE_LINK ${srcdir} ${ZORVIAL_INCLUDE_ROOT}/${name} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${ZORVIAL_INCLUDE_ROOT})
endfunction()

# One test binary per library, every test file of its tests/ folder.
function(zorvial_tests target testdir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${testdir}/*.cpp)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
