# The Windows test build: the attacher built for the machine that builds, so that the tests
# can attach packages to one installer built here without running a Windows program during
# the build. The attacher is portable C++ without dependencies; see host/CMakeLists.txt.
include(ExternalProject)
set(host_attacher_dir ${CMAKE_BINARY_DIR}/host_attacher)
ExternalProject_Add(host_attacher
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/host
  BINARY_DIR ${host_attacher_dir}
  CMAKE_ARGS -DPROJECT_ROOT=${PROJECT_SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_attacher_dir}/attach_resources)
set(HOST_ATTACH_RESOURCES ${host_attacher_dir}/attach_resources CACHE INTERNAL
    "The attacher that runs on the build machine")
