# Source selection by file name, so that a new file needs no edit here:
#   *_test.cpp         unit tests (into the unit_tests executable)
#   *_posix.cpp        built only on POSIX      (*_posix_test.cpp: POSIX-only tests)
#   *_win32.cpp        built only on Windows    (*_win32_test.cpp: Windows-only tests)
# A module that keeps each system's code in a folder of its own (platform/, shell/) names it
# <module>/${SYSTEM_FOLDER}: win32 or posix.
if(WIN32)
  set(SYSTEM_FOLDER win32)
else()
  set(SYSTEM_FOLDER posix)
endif()

# Lists the sources of `dir` (relative to the top) that belong to this platform.
# kind: LIBRARY (everything but tests) or TESTS.
function(platform_sources out dir kind)
  file(GLOB candidates CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  set(result)
  foreach(file IN LISTS candidates)
    get_filename_component(name ${file} NAME_WE)
    if(WIN32 AND name MATCHES "_posix(_test)?$")
      continue()
    endif()
    if(NOT WIN32 AND name MATCHES "_win32(_test)?$")
      continue()
    endif()
    if(name MATCHES "_test$")
      if(kind STREQUAL "TESTS")
        list(APPEND result ${file})
      endif()
    elseif(kind STREQUAL "LIBRARY")
      list(APPEND result ${file})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Test sources collected from every module, built into one executable per build; libraries
# named after `dir` are linked into it (for modules outside the installer, such as tools/).
set_property(GLOBAL PROPERTY UNIT_TEST_SOURCES "")
set_property(GLOBAL PROPERTY UNIT_TEST_LIBRARIES "")
function(add_unit_tests dir)
  platform_sources(tests ${dir} TESTS)
  set_property(GLOBAL APPEND PROPERTY UNIT_TEST_SOURCES ${tests})
  set_property(GLOBAL APPEND PROPERTY UNIT_TEST_LIBRARIES ${ARGN})
endfunction()

# The headers a library exports: only its own module's, reached as "<module>/<file>.h" through
# a folder of the build tree that holds one link to the module's source folder. A library sees
# its own headers and those of the libraries it links, so an include that runs up the layers
# (platform including package, apply including shell) does not compile. Tests and executables
# may see every header and take the source root privately.
function(export_module_headers target module)
  set(root ${PROJECT_BINARY_DIR}/include/${module})
  if(NOT EXISTS ${root}/${module})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${module} ${root}/${module} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
