# GoogleTest from Debian's sources (the same for every build, so MinGW can build it too),
# and one unit_tests executable holding every module's tests.
set(GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

platform_sources(test_support_sources tests/support LIBRARY)
add_library(test_support STATIC ${test_support_sources})
# Tests may include every header, their support's among them.
target_include_directories(test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(test_support PUBLIC installer_shell installer_messages
                      GTest::gtest)
if(NOT WIN32)
  # Whole installations on Linux carry real packages (the LZMA encoder is not cross-built).
  target_link_libraries(test_support PUBLIC tools_packages)
endif()

get_property(unit_test_sources GLOBAL PROPERTY UNIT_TEST_SOURCES)
get_property(unit_test_libraries GLOBAL PROPERTY UNIT_TEST_LIBRARIES)
add_executable(unit_tests ${unit_test_sources})
target_link_libraries(unit_tests PRIVATE installer_shell installer_apply installer_package installer_platform
                      test_support ${unit_test_libraries} GTest::gtest_main)
if(WIN32)
  target_link_options(unit_tests PRIVATE -static)
else()
  # Linux tests build real packages (the LZMA encoder is not cross-built).
  target_link_libraries(unit_tests PRIVATE tools_packages)
endif()
# Tests find their fixtures and helper scripts here.
target_compile_definitions(unit_tests PRIVATE
  SOURCE_ROOT="${PROJECT_SOURCE_DIR}" BUILD_ROOT="${PROJECT_BINARY_DIR}")

# Every case is a test of its own, so that a failure names its case. The cases are listed when
# ctest starts (PRE_TEST), never at build time: the Windows and 32-bit builds are listed and run
# through their emulator (wine64, qemu-i386), and a new Wine prefix takes a while to set up.
# A Windows program ends its lines with CRLF, which the listing would take into the names.
if(WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine-run$")
  set_property(TARGET unit_tests APPEND PROPERTY CROSSCOMPILING_EMULATOR --unix-newlines)
endif()
# Checks of what the cases leave behind (tests/archive) require the fixture unit_test_results,
# which every case sets up: they run after all the cases. The label "unit" lets a stage run the
# cases as one program run instead (scripts/wine-stage --unit-tests-once).
include(GoogleTest)
gtest_discover_tests(unit_tests
  EXTRA_ARGS --gtest_brief=1
  NO_PRETTY_VALUES
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 180
  PROPERTIES TIMEOUT 900 FIXTURES_SETUP unit_test_results LABELS unit)
