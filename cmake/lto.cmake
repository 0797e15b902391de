# In the optimised builds the shared library is optimised across files at
# link time, so that the small calls between families (the status, the
# handle's table, a field's stored form) inline as calls within one file
# do. The objects keep their plain code too, and every other program (the
# tool, the tests, the benchmark), which links the engine directly, links
# that plain code as it always did: mingw's linker would otherwise take the
# objects' optimised form by itself, and its copies of type data clash.
option(XDB_LTO "Optimise the shared library across files at link time" ON)

set(XDB_LTO_ACTIVE OFF)
if(XDB_LTO AND NOT XDB_SANITIZE AND NOT XDB_FUZZ
   AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(XDB_LTO_ACTIVE ON)
  set(xdb_optimised_config $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  add_link_options("$<${xdb_optimised_config}:-fno-lto>")
endif()

# xdb_optimise_across_files(objects... LINKED target): the objects' libraries
# carry both forms; target links the optimised one.
function(xdb_optimise_across_files)
  if(NOT XDB_LTO_ACTIVE)
    return()
  endif()
  cmake_parse_arguments(arg "" "LINKED" "" ${ARGN})
  foreach(library ${arg_UNPARSED_ARGUMENTS})
    target_compile_options(${library} PRIVATE
      "$<${xdb_optimised_config}:-flto=auto;-ffat-lto-objects>")
  endforeach()
  target_link_options(${arg_LINKED} PRIVATE
                      "$<${xdb_optimised_config}:-flto=auto>")
endfunction()
