# The resource types and ids of resources/resource_ids.h (their one place), read once at
# configure time: IDR_PATCHDATA_TYPE, IDR_PATCHDATA, IDR_MESSAGES_TYPE, IDR_MESSAGES, and the
# attach tool's forms PATCHDATA_RESOURCE ("PATCHDATA:101") and MESSAGES_RESOURCE ("LOCAL:103").
set(resource_ids_header ${PROJECT_SOURCE_DIR}/resources/resource_ids.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${resource_ids_header})
file(STRINGS ${resource_ids_header} resource_id_lines REGEX "^#define IDR_[A-Z_]+ ")
foreach(name IN ITEMS IDR_PATCHDATA_TYPE IDR_PATCHDATA IDR_MESSAGES_TYPE IDR_MESSAGES)
  set(${name})
  foreach(line IN LISTS resource_id_lines)
    if(line MATCHES "^#define ${name} +([A-Za-z0-9]+)")
      set(${name} ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if("${${name}}" STREQUAL "")
    message(FATAL_ERROR "${resource_ids_header} defines no ${name}")
  endif()
endforeach()
set(PATCHDATA_RESOURCE ${IDR_PATCHDATA_TYPE}:${IDR_PATCHDATA})
set(MESSAGES_RESOURCE ${IDR_MESSAGES_TYPE}:${IDR_MESSAGES})
