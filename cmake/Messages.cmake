# The installer's texts for C++, written at build time from resources/messages.txt (their one
# place) by resources/messages.py: the header installer_messages.h, for the tests, the tools
# and the end-to-end driver. The installer itself reads the text as its "LOCAL" resource.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(INSTALLER_MESSAGES_HEADER ${PROJECT_BINARY_DIR}/generated/installer_messages.h)
add_custom_command(
  OUTPUT ${INSTALLER_MESSAGES_HEADER}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/resources/messages.py
          --header ${INSTALLER_MESSAGES_HEADER}
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/messages.txt ${PROJECT_SOURCE_DIR}/resources/messages.py
  COMMENT "Writing the installer's texts as a header")
add_custom_target(installer_messages_header DEPENDS ${INSTALLER_MESSAGES_HEADER})
add_library(installer_messages INTERFACE)
target_include_directories(installer_messages INTERFACE ${PROJECT_BINARY_DIR}/generated)
add_dependencies(installer_messages installer_messages_header)
