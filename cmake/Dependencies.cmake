# zlib, minizip (1.01 interface), liblzma and libdeflate as imported targets: Debian's -dev
# packages on Linux, the cross-built static libraries of scripts/setup.sh for MinGW.

if(WIN32)
  if(DEFINED ENV{ZPATCH_DEPS})
    set(_deps_default $ENV{ZPATCH_DEPS})
  else()
    set(_deps_default /var/cache/zpatch-deps)
  endif()
  set(PATCH_INSTALLER_DEPS ${_deps_default} CACHE PATH "Cross-built dependencies (scripts/setup.sh)")
  set(_prefix ${PATCH_INSTALLER_DEPS}/${MINGW_TRIPLE})
  foreach(lib minizip lzma deflate)
    if(NOT EXISTS ${_prefix}/lib/lib${lib}.a)
      message(FATAL_ERROR "lib${lib}.a is missing under ${_prefix}: run scripts/setup.sh")
    endif()
  endforeach()
  find_library(MINGW_ZLIB NAMES libz.a z PATHS /usr/${MINGW_TRIPLE}/lib NO_DEFAULT_PATH REQUIRED)

  add_library(deps_zlib STATIC IMPORTED)
  set_target_properties(deps_zlib PROPERTIES IMPORTED_LOCATION ${MINGW_ZLIB})
  add_library(deps_minizip STATIC IMPORTED)
  set_target_properties(deps_minizip PROPERTIES
    IMPORTED_LOCATION ${_prefix}/lib/libminizip.a
    INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include/minizip
    INTERFACE_LINK_LIBRARIES deps_zlib)
  add_library(deps_lzma STATIC IMPORTED)
  set_target_properties(deps_lzma PROPERTIES
    IMPORTED_LOCATION ${_prefix}/lib/liblzma.a
    INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include
    INTERFACE_COMPILE_DEFINITIONS LZMA_API_STATIC)
  add_library(deps_deflate STATIC IMPORTED)
  set_target_properties(deps_deflate PROPERTIES
    IMPORTED_LOCATION ${_prefix}/lib/libdeflate.a
    INTERFACE_INCLUDE_DIRECTORIES ${_prefix}/include)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
  pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
  pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
  pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  add_library(deps_zlib INTERFACE)
  target_link_libraries(deps_zlib INTERFACE PkgConfig::ZLIB)
  add_library(deps_minizip INTERFACE)
  target_link_libraries(deps_minizip INTERFACE PkgConfig::MINIZIP deps_zlib)
  add_library(deps_lzma INTERFACE)
  target_link_libraries(deps_lzma INTERFACE PkgConfig::LZMA)
  add_library(deps_deflate INTERFACE)
  target_link_libraries(deps_deflate INTERFACE PkgConfig::DEFLATE)
endif()
