# The author's tools as a download, made by every build of them but the sanitizers' and the
# 32-bit one: make_patch-VERSION-windows.zip (win64) or make_patch-VERSION-linux-x86_64.tar.gz
# (linux) in the build folder, target `release` (part of `all`). Each carries both programs,
# README.txt for authors and, in licences/, the licence texts of everything the programs link,
# read at build time from the Debian packages they come from (never kept in the repository).
# The programs go in without their debug sections.

# The licence texts, as NAME=FILE: the libraries each system's build links into the programs.
# Windows: the static libraries cross-built from Debian's sources by scripts/setup.sh (their
# trees' debian/copyright), zlib from libz-mingw-w64-dev, the MinGW-w64 runtime with
# winpthreads, and GCC's runtime (libstdc++, libgcc) under its runtime library exception.
# Linux: the shared libraries the programs load, each from its Debian package.
file(GLOB _zlib_tree ${PATCH_INSTALLER_DEPS}/src/zlib/zlib-*)
if(WIN32)
  file(GLOB _xz_tree ${PATCH_INSTALLER_DEPS}/src/xz-utils/xz-utils-*)
  file(GLOB _deflate_tree ${PATCH_INSTALLER_DEPS}/src/libdeflate/libdeflate-*)
  file(GLOB _divsufsort_tree ${PATCH_INSTALLER_DEPS}/src/libdivsufsort/libdivsufsort-*)
  set(release_system windows)
  set(release_suffix zip)
  set(release_licences
    zlib=/usr/share/doc/libz-mingw-w64-dev/copyright
    minizip=${_zlib_tree}/debian/copyright
    liblzma=${_xz_tree}/debian/copyright
    libdeflate=${_deflate_tree}/debian/copyright
    libdivsufsort=${_divsufsort_tree}/debian/copyright
    mingw-w64-runtime=/usr/share/doc/mingw-w64-x86-64-dev/copyright
    gcc-runtime=/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright)
else()
  set(release_system linux-${CMAKE_SYSTEM_PROCESSOR})
  set(release_suffix tar.gz)
  set(release_licences
    zlib=/usr/share/doc/zlib1g/copyright
    minizip=${_zlib_tree}/debian/copyright
    liblzma=/usr/share/doc/liblzma5/copyright
    libdeflate=/usr/share/doc/libdeflate0/copyright
    libdivsufsort=/usr/share/doc/libdivsufsort3/copyright
    gcc-runtime=/usr/share/doc/libstdc++6/copyright
    glibc=/usr/share/doc/libc6/copyright)
endif()
set(release_licence_files)
foreach(licence IN LISTS release_licences)
  string(REGEX REPLACE "^[^=]*=" "" file ${licence})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "the release archive's licence text ${file} is missing: run scripts/setup.sh")
  endif()
  list(APPEND release_licence_files ${file})
endforeach()

set(release_name make_patch-${PROJECT_VERSION}-${release_system})
set(RELEASE_ARCHIVE ${PROJECT_BINARY_DIR}/${release_name}.${release_suffix})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/release/README.txt.in
               ${CMAKE_CURRENT_BINARY_DIR}/release/README.txt @ONLY NEWLINE_STYLE UNIX)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(release_script ${CMAKE_CURRENT_SOURCE_DIR}/release/make_release_archive.py)
list(TRANSFORM release_licences PREPEND --licence= OUTPUT_VARIABLE release_licence_arguments)
add_custom_command(
  OUTPUT ${RELEASE_ARCHIVE}
  COMMAND ${Python3_EXECUTABLE} ${release_script} --output ${RELEASE_ARCHIVE} --top ${release_name}
          --program $<TARGET_FILE:make_patch> --program $<TARGET_FILE:attach_resources>
          --readme ${CMAKE_CURRENT_BINARY_DIR}/release/README.txt --strip ${CMAKE_STRIP}
          ${release_licence_arguments}
  DEPENDS make_patch attach_resources ${release_script} ${CMAKE_CURRENT_BINARY_DIR}/release/README.txt
          ${release_licence_files}
  COMMENT "Packing the author's tools into ${release_name}.${release_suffix}"
  VERBATIM)
add_custom_target(release ALL DEPENDS ${RELEASE_ARCHIVE})
