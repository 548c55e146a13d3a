# The Linux edition: bin/patch_installer, the same start-up sequence and worker as the Windows
# executable behind the terminal front end. After linking, the attach tool puts the message
# text (MESSAGES_RESOURCE) and the package (PATCHDATA_RESOURCE: PATCH_INSTALLER_PACKAGE, or
# the bundled demo package) into the table after the image, as windres puts them into the
# Windows one.
find_package(Threads REQUIRED)

set(posix_package ${PATCH_INSTALLER_PACKAGE})
if(NOT posix_package)
  set(posix_package ${PROJECT_SOURCE_DIR}/resources/demo/demo.pkg)
endif()
set(posix_messages ${PROJECT_SOURCE_DIR}/resources/messages.txt)

add_executable(patch_installer ${CMAKE_CURRENT_LIST_DIR}/main_posix.cpp)
target_link_libraries(patch_installer PRIVATE installer_shell Threads::Threads)
set_target_properties(patch_installer PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
  # A changed package or message text relinks, so that the step below attaches it anew.
  LINK_DEPENDS "${posix_package};${posix_messages}")
add_dependencies(patch_installer attach_resources)
# The tool by its path, behind the emulator when there is one: a bare target name is not
# resolved in a 32-bit build that runs its programs natively (cross-compiled, no emulator).
add_custom_command(TARGET patch_installer POST_BUILD
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:attach_resources> $<TARGET_FILE:patch_installer>
          ${PATCHDATA_RESOURCE}=${posix_package} ${MESSAGES_RESOURCE}=${posix_messages}
  VERBATIM)
