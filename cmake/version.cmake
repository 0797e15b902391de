# The version number lives in project() alone. This makes it known to the
# code (xdb/version.h, installed with the other headers) and, on Windows, to
# the version resources of the library and the tool.
set(XDB_GENERATED_INCLUDE ${PROJECT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/templates/version.h.in
               ${XDB_GENERATED_INCLUDE}/xdb/version.h @ONLY)
include_directories(${XDB_GENERATED_INCLUDE})

# xdb_version_resource(TARGET DESCRIPTION): a version resource for a
# Windows binary; nothing elsewhere.
function(xdb_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(XDB_RC_FILE_TYPE "0x1L")  # VFT_APP
    set(XDB_RC_FILE_NAME "${name}.exe")
  else()
    set(XDB_RC_FILE_TYPE "0x2L")  # VFT_DLL
    set(XDB_RC_FILE_NAME "${name}.dll")
  endif()
  set(XDB_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
