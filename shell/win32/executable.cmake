# The Windows executable, patch_installer: the entry point, the shell, and the resources.
# Statically linked, GUI subsystem, importing system DLLs only.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The progress bar's window class comes from the Common Controls.
target_link_libraries(installer_shell PUBLIC comctl32)

# Cache entries, so that add_installer_executable sees them from any folder.
set(INSTALLER_RESOURCE_SOURCE ${PROJECT_SOURCE_DIR}/resources CACHE INTERNAL "")
set(INSTALLER_ICON ${CMAKE_CURRENT_BINARY_DIR}/resources/app.ico CACHE INTERNAL "")
add_custom_command(OUTPUT ${INSTALLER_ICON}
  COMMAND Python3::Interpreter ${INSTALLER_RESOURCE_SOURCE}/make_icon.py ${INSTALLER_ICON}
  DEPENDS ${INSTALLER_RESOURCE_SOURCE}/make_icon.py
  COMMENT "Drawing the icon")
add_custom_target(installer_icon DEPENDS ${INSTALLER_ICON})

# Adds an installer executable `name` carrying `package` as its PATCHDATA_RESOURCE and, unless
# `messages` is empty, that message text as its MESSAGES_RESOURCE (installer.rc names both from
# resource_ids.h). The tests build variants this way.
function(add_installer_executable name package messages)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources)
  set(manifest ${INSTALLER_RESOURCE_SOURCE}/installer.manifest)
  set(content "/* Written by the build: the files that installer.rc embeds into ${name}. */\n")
  string(APPEND content "#define PACKAGE_FILE \"${package}\"\n")
  if(messages)
    string(APPEND content "#define MESSAGE_TEXT_FILE \"${messages}\"\n")
  endif()
  string(APPEND content "#define ICON_FILE \"${INSTALLER_ICON}\"\n")
  string(APPEND content "#define MANIFEST_FILE \"${manifest}\"\n")
  file(CONFIGURE OUTPUT ${generated}/resource_files.h CONTENT "${content}")

  # The version resource names the embedded package's version.
  add_custom_command(OUTPUT ${generated}/package_version.h
    COMMAND Python3::Interpreter ${INSTALLER_RESOURCE_SOURCE}/package_version.py ${package}
            ${generated}/package_version.h
    DEPENDS ${package} ${INSTALLER_RESOURCE_SOURCE}/package_version.py
    COMMENT "Reading the version of the package that ${name} embeds")

  # Each executable compiles the one .rc with its own resource_files.h.
  set(rc ${generated}/installer.rc)
  configure_file(${INSTALLER_RESOURCE_SOURCE}/installer.rc ${rc} COPYONLY)
  add_executable(${name} WIN32 ${PROJECT_SOURCE_DIR}/shell/win32/main_win32.cpp ${rc})
  target_include_directories(${name} PRIVATE ${generated} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE installer_shell)
  target_link_options(${name} PRIVATE -static)
  add_dependencies(${name} installer_icon)
  # The resource compiler sees none of the embedded files as dependencies by itself.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${package};${messages};${INSTALLER_ICON};${manifest};${INSTALLER_RESOURCE_SOURCE}/resource_ids.h;${INSTALLER_RESOURCE_SOURCE}/product_info.h;${generated}/resource_files.h;${generated}/package_version.h")
endfunction()

# The package carried by the product: the one given, else the demo package.
if(PATCH_INSTALLER_PACKAGE)
  get_filename_component(package_file ${PATCH_INSTALLER_PACKAGE} ABSOLUTE)
  if(NOT EXISTS ${package_file})
    message(FATAL_ERROR "PATCH_INSTALLER_PACKAGE names a missing file: ${package_file}")
  endif()
else()
  set(package_file ${INSTALLER_RESOURCE_SOURCE}/demo/demo.pkg)
endif()

add_installer_executable(patch_installer ${package_file} ${INSTALLER_RESOURCE_SOURCE}/messages.txt)
# At the top of the build folder: build/win32/patch_installer.exe is the product.
set_target_properties(patch_installer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
# The release carries no symbols. It is linked with them, kept so as a twin for the check of its
# code (tests/pe_format/check_stack.py), then stripped.
if(CMAKE_BUILD_TYPE MATCHES "^(MinSizeRel|Release)$")
  add_custom_command(TARGET patch_installer POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:patch_installer>
            ${PROJECT_BINARY_DIR}/symbols/patch_installer.exe
    COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:patch_installer>
    VERBATIM)
endif()
