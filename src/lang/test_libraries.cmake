# Tiny language resource libraries for the language tests, placed beside the
# test program xdb_lang_test (whose own path the tests search from):
#   QELTRde.dll  the right version
#   QELTRfr.dll  a wrong version
#   QELTRit.dll  no GetResDllVersion export
# Include this after xdb_lang_test is defined.
include_guard(GLOBAL)
if(NOT TARGET xdb_lang_test)
  return()
endif()
foreach(library "de;0x8000000;1" "fr;0x8000001;1" "it;0x8000000;0")
  list(GET library 0 language)
  list(GET library 1 version)
  list(GET library 2 export)
  set(target xdb_lang_library_${language})
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/language_library.c)
  target_compile_definitions(${target} PRIVATE XDB_LANG_VERSION=${version}
                                               XDB_LANG_EXPORT=${export})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME QELTR${language} SUFFIX ".dll"
    LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:xdb_lang_test>
    RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:xdb_lang_test>)
  add_dependencies(xdb_lang_test ${target})
endforeach()
