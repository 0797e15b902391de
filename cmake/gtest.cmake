# GoogleTest: the system's build on Linux; for the Windows cross build, built
# here from Debian's googletest sources. XDB_TESTS=AUTO builds the unit tests
# when GoogleTest is there (a build for the demo or an install needs none),
# ON requires it (make test), OFF leaves them out.
set(XDB_TESTS AUTO CACHE STRING "Build the unit tests: AUTO (when GoogleTest is found), ON or OFF")
set_property(CACHE XDB_TESTS PROPERTY STRINGS AUTO ON OFF)
set(XDB_UNIT_TESTS OFF)
if(XDB_TESTS STREQUAL "OFF")
  # Left out on request.
elseif(WIN32)
  set(xdb_gtest_source /usr/src/googletest)
  if(EXISTS ${xdb_gtest_source}/CMakeLists.txt)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${xdb_gtest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    # Recent googletest sources make these aliases themselves.
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
    set(XDB_UNIT_TESTS ON)
  elseif(XDB_TESTS STREQUAL "ON")
    message(FATAL_ERROR "XDB_TESTS=ON needs GoogleTest's sources in ${xdb_gtest_source} (Debian's googletest)")
  endif()
elseif(XDB_TESTS STREQUAL "ON")
  find_package(GTest REQUIRED)
  set(XDB_UNIT_TESTS ON)
else()
  find_package(GTest QUIET)
  set(XDB_UNIT_TESTS ${GTest_FOUND})
endif()
if(NOT XDB_UNIT_TESTS AND NOT XDB_TESTS STREQUAL "OFF")
  message(STATUS "GoogleTest not found: the unit tests are not built")
endif()

# xdb_add_test(NAME source... LIBS lib...): one test program, run by ctest
# (under wine for the Windows build).
function(xdb_add_test name)
  if(NOT XDB_UNIT_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
