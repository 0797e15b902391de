# The language resource libraries that ship beside the library, one per
# language the driver can choose: QELTR + code + ".dll" on every platform,
# since that is the name the driver looks for. Built into lang/ of the build,
# away from the library, so that the tests there choose none of them.
include_guard(GLOBAL)
set(XDB_LANGUAGE_CODES de en fr it jp)
set(XDB_LANGUAGE_LIBRARIES "")
foreach(code ${XDB_LANGUAGE_CODES})
  set(target xdb_language_${code})
  add_library(${target} MODULE ${CMAKE_CURRENT_LIST_DIR}/language_library.c)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME QELTR${code} SUFFIX ".dll"
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lang
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lang)
  list(APPEND XDB_LANGUAGE_LIBRARIES ${target})
endforeach()
