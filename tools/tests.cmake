# The tools' tests: unit tests in the unit_tests executable, Windows executables for the resource
# attacher, and the commands run as processes (each room's *_test.py). The win64 build runs the
# same Python tables against its Windows tools behind scripts/wine-run; they carry the Linux
# edition of a Linux build (PATCH_INSTALLER_LINUX_BUILD), which that build makes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# On Linux only: the Windows build runs the commands' suites, not these.
if(NOT WIN32)
  foreach(room IN ITEMS files packages differences attaching make_patch)
    add_unit_tests(tools/${room} tools_${room})
  endforeach()
endif()
# This folder is read before the top level enables testing.
enable_testing()

# Windows executables to attach to, made with the MinGW tools when they are installed: PE32
# stripped like the product (base relocations behind the resources), PE32+ with debug sections
# and a symbol table behind them. Tests skip what is not there.
set(pe_fixtures ${CMAKE_CURRENT_BINARY_DIR}/pe_fixtures)
set(message_text ${PROJECT_SOURCE_DIR}/resources/messages.txt)
set(fixture_package ${pe_fixtures}/package.bin)
file(WRITE ${fixture_package} "the placeholder package of the fixture")
configure_file(attaching/testdata/pe_fixture.rc.in ${pe_fixtures}/pe_fixture.rc @ONLY)
set(fixture_outputs)
foreach(arch IN ITEMS i686 x86_64)
  find_program(MINGW_${arch}_GCC ${arch}-w64-mingw32-gcc)
  find_program(MINGW_${arch}_WINDRES ${arch}-w64-mingw32-windres)
  if(NOT MINGW_${arch}_GCC OR NOT MINGW_${arch}_WINDRES)
    continue()
  endif()
  if(arch STREQUAL "i686")
    set(flags -s)
  else()
    set(flags -g)
  endif()
  add_custom_command(
    OUTPUT ${pe_fixtures}/pe_fixture_${arch}.exe
    COMMAND ${MINGW_${arch}_WINDRES} -I ${PROJECT_SOURCE_DIR} -i ${pe_fixtures}/pe_fixture.rc -o ${pe_fixtures}/pe_fixture_${arch}.res.o
    COMMAND ${MINGW_${arch}_GCC} -O1 ${flags} -I ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/attaching/testdata/pe_fixture.c
            ${pe_fixtures}/pe_fixture_${arch}.res.o -o ${pe_fixtures}/pe_fixture_${arch}.exe
    DEPENDS attaching/testdata/pe_fixture.c ${pe_fixtures}/pe_fixture.rc ${PROJECT_SOURCE_DIR}/resources/resource_ids.h ${fixture_package} ${message_text}
    COMMENT "Building the ${arch} Windows executable for the attacher's tests")
  list(APPEND fixture_outputs ${pe_fixtures}/pe_fixture_${arch}.exe)
endforeach()
add_custom_target(pe_fixtures ALL DEPENDS ${fixture_outputs})

set(tool_test_environment
  "MAKE_PATCH=$<TARGET_FILE:make_patch>"
  "BUILD_PACKAGE=$<TARGET_FILE:build_package>"
  "ATTACH_RESOURCES=$<TARGET_FILE:attach_resources>"
  "PE_FIXTURES=${pe_fixtures}"
  "SOURCE_ROOT=${PROJECT_SOURCE_DIR}")
set(tool_tests make_patch/make_patch attaching/attach_resources attaching/code_signing)
if(WIN32)
  set(PATCH_INSTALLER_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build/linux CACHE PATH
      "The Linux build whose edition the Windows tools' tests carry and install")
  list(APPEND tool_test_environment "INSTALLER=${PATCH_INSTALLER_LINUX_BUILD}/bin/patch_installer"
                                    "TOOL_RUNNER=${PROJECT_SOURCE_DIR}/scripts/wine-run")
  # Signing on Windows needs a Windows signer on the PATH, which the test machine lacks.
  list(REMOVE_ITEM tool_tests attaching/code_signing)
else()
  list(APPEND tool_test_environment "INSTALLER=$<TARGET_FILE:patch_installer>")
endif()
foreach(test IN LISTS tool_tests)
  get_filename_component(room ${test} DIRECTORY)
  get_filename_component(name ${test} NAME)
  # Isolated as the Linux edition's own tests are: they run the installer.
  add_test(NAME tools.${name}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/isolated
                   ${Python3_EXECUTABLE} -m unittest -v ${name}_test
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${room})
  # Under the sanitizers make_patch's table, which prices differences of megabytes, takes
  # about nine minutes on two busy cores; under wine64, fifteen on a loaded machine. COST:
  # ctest -j starts the long tables first (make_patch's the very first), beside the short cases.
  set(cost 200)
  if(name STREQUAL "make_patch")
    set(cost 400)
  endif()
  set_tests_properties(tools.${name} PROPERTIES TIMEOUT 1800 COST ${cost} ENVIRONMENT "${tool_test_environment}")
endforeach()

# The download made by the `release` target, unpacked and run as an author would (the Windows
# programs behind scripts/wine-run).
if(TARGET release)
  set(release_test_environment "RELEASE_ARCHIVE=${RELEASE_ARCHIVE}")
  if(WIN32)
    list(APPEND release_test_environment "TOOL_RUNNER=${PROJECT_SOURCE_DIR}/scripts/wine-run")
  endif()
  add_test(NAME tools.release_archive
           COMMAND ${Python3_EXECUTABLE} -m unittest -v release_archive_test
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/release)
  set_tests_properties(tools.release_archive PROPERTIES ENVIRONMENT "${release_test_environment}")
endif()
