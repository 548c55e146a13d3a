# zlib, minizip (1.01 interface), liblzma and libdeflate as targets: Debian's -dev packages on
# Linux and the cross-built static libraries of scripts/setup.sh for MinGW, except minizip, which
# every build compiles from the one zlib source tree that setup.sh unpacks, so that one archive
# is read and written the same way by every build (Debian's own minizip package differs from
# zlib's contrib on Zip64).

if(DEFINED ENV{ZPATCH_DEPS})
  set(_deps_default $ENV{ZPATCH_DEPS})
else()
  set(_deps_default /var/cache/zpatch-deps)
endif()
set(PATCH_INSTALLER_DEPS ${_deps_default} CACHE PATH "Dependencies of scripts/setup.sh")

if(WIN32)
  set(_prefix ${PATCH_INSTALLER_DEPS}/${MINGW_TRIPLE})
  foreach(lib lzma deflate)
    if(NOT EXISTS ${_prefix}/lib/lib${lib}.a)
      message(FATAL_ERROR "lib${lib}.a is missing under ${_prefix}: run scripts/setup.sh")
    endif()
  endforeach()
  find_library(MINGW_ZLIB NAMES libz.a z PATHS /usr/${MINGW_TRIPLE}/lib NO_DEFAULT_PATH REQUIRED)

  add_library(deps_zlib STATIC IMPORTED)
  set_target_properties(deps_zlib PROPERTIES IMPORTED_LOCATION ${MINGW_ZLIB})
  # The x86_64 build also makes the author's tools, which pack: it links the copy of liblzma
  # with the encoders (setup.sh keeps it in tools/), the same decoder with more beside it.
  set(_lzma_prefix ${_prefix})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_lzma_prefix ${_prefix}/tools)
    if(NOT EXISTS ${_lzma_prefix}/lib/liblzma.a)
      message(FATAL_ERROR "liblzma.a with encoders is missing under ${_lzma_prefix}: run scripts/setup.sh")
    endif()
  endif()
  add_library(deps_lzma STATIC IMPORTED)
  set_target_properties(deps_lzma PROPERTIES
    IMPORTED_LOCATION ${_lzma_prefix}/lib/liblzma.a
    INTERFACE_INCLUDE_DIRECTORIES ${_lzma_prefix}/include
    INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
  add_library(deps_deflate STATIC IMPORTED)
  set_target_properties(deps_deflate PROPERTIES
    IMPORTED_LOCATION ${_prefix}/lib/libdeflate.a
    INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
  pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
  pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  add_library(deps_zlib INTERFACE)
  target_link_libraries(deps_zlib INTERFACE PkgConfig::ZLIB)
  add_library(deps_lzma INTERFACE)
  target_link_libraries(deps_lzma INTERFACE PkgConfig::LZMA)
  add_library(deps_deflate INTERFACE)
  target_link_libraries(deps_deflate INTERFACE PkgConfig::DEFLATE)
endif()

# minizip from zlib's contrib folder, the version that setup.sh pins.
file(GLOB _minizip_dirs ${PATCH_INSTALLER_DEPS}/src/zlib/zlib-*/contrib/minizip)
list(LENGTH _minizip_dirs _minizip_count)
if(NOT _minizip_count EQUAL 1)
  message(FATAL_ERROR "no single zlib source tree under ${PATCH_INSTALLER_DEPS}/src/zlib: "
                      "run scripts/setup.sh")
endif()
set(_minizip_units ioapi.c zip.c unzip.c)
if(WIN32)
  list(APPEND _minizip_units iowin32.c)
endif()
list(TRANSFORM _minizip_units PREPEND ${_minizip_dirs}/)
add_library(deps_minizip STATIC ${_minizip_units})
# Its headers are included as <zip.h>, <unzip.h> and <ioapi.h>; its own warnings are not ours.
target_include_directories(deps_minizip SYSTEM PUBLIC ${_minizip_dirs})
target_compile_options(deps_minizip PRIVATE -w)
target_link_libraries(deps_minizip PUBLIC deps_zlib)
