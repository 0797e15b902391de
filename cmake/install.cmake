# What ships and where it goes: the header, the library (libxdb.so with its
# soname, or xdb.dll with its import library), the language libraries beside
# the library, the tool with its manual page, a CMake package (xdb::xdb) and
# a pkg-config file. Included after the targets exist.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(${PROJECT_SOURCE_DIR}/src/lang/libraries.cmake)

target_include_directories(xdb INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<BUILD_INTERFACE:${XDB_GENERATED_INCLUDE}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
if(NOT WIN32)
  set_target_properties(xdb PROPERTIES VERSION ${PROJECT_VERSION}
                                       SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
xdb_version_resource(xdb "xBase table driver")
xdb_version_resource(xdb_tool "xdb command-line tool")

# Where the loader looks for the language libraries: beside the library.
if(WIN32)
  set(XDB_LIBRARY_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(XDB_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR})
endif()
set(XDB_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/xdb)

install(TARGETS xdb EXPORT xdbTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/xdb/xdb.h
              ${PROJECT_SOURCE_DIR}/include/xdb/export.h
              ${XDB_GENERATED_INCLUDE}/xdb/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xdb)
install(TARGETS ${XDB_LANGUAGE_LIBRARIES} LIBRARY DESTINATION ${XDB_LIBRARY_DIR})
install(TARGETS xdb_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual pages (the tool's and the library's) carry the version;
# Windows users get none.
configure_file(${PROJECT_SOURCE_DIR}/tools/xdb/xdb.1.in ${PROJECT_BINARY_DIR}/xdb.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/driver/xdb.3.in ${PROJECT_BINARY_DIR}/xdb.3 @ONLY)
if(NOT WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/xdb.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/xdb.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The CMake package: find_package(xdb) gives xdb::xdb, found wherever the
# prefix was moved to.
install(EXPORT xdbTargets NAMESPACE xdb:: DESTINATION ${XDB_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/templates/xdbConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/xdbConfig.cmake INSTALL_DESTINATION ${XDB_PACKAGE_DIR})
# Before 1.0 a minor release may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/xdbConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/xdbConfig.cmake
              ${PROJECT_BINARY_DIR}/package/xdbConfigVersion.cmake
        DESTINATION ${XDB_PACKAGE_DIR})

# The pkg-config file names its prefix relative to itself, so that an
# unpacked archive works where it lies.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(XDB_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH XDB_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" XDB_PC_UP "${XDB_PC_UP}")
  set(XDB_PC_PREFIX "\${pcfiledir}/${XDB_PC_UP}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/xdb.pc.in
               ${PROJECT_BINARY_DIR}/package/xdb.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/xdb.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Everything the install rules take, and no tests: what a release builds.
add_custom_target(xdb_shipped DEPENDS xdb xdb_tool ${XDB_LANGUAGE_LIBRARIES})

# The manual pages describe every command and option that --help tells,
# and every function, record and constant of the public header; the tests
# name each difference.
if(NOT WIN32)
  add_test(NAME xdb_manual
           COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/check-manual $<TARGET_FILE:xdb_tool>
                   ${PROJECT_BINARY_DIR}/xdb.1)
  add_test(NAME xdb_library_manual
           COMMAND sh ${PROJECT_SOURCE_DIR}/scripts/check-library-manual
                   ${PROJECT_SOURCE_DIR}/include/xdb/xdb.h ${PROJECT_BINARY_DIR}/xdb.3)
endif()
