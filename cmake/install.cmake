# install.cmake - what `cmake --install` puts where (GNUInstallDirs):
#
#   lib/                    libzrpropfile.so.7.2.10 with its SONAME link
#                           libzrpropfile.so.7 and the link libzrpropfile.so,
#                           and the stand-in system library libzrsys7.so
#                           beside it (the module finds it through $ORIGIN)
#   include/                zrpropfile.h, the C++ helper zrpropfile.hpp and its
#                           inter-process lock zrpropfile_lock.hpp, its watcher
#                           zrpropfile_watch.hpp
#   bin/                    zrprop
#   lib/cmake/zrpropfile/   the package configuration: find_package(zrpropfile)
#                           gives the imported targets zrpropfile::zrpropfile
#                           (the helper) and zrpropfile::module (the library)
#   lib/pkgconfig/          zrpropfile.pc (the helper)
#
# How a host finds the module at run time: the helper loads it by name with
# the dynamic loader, which searches the run path of the program that asks.
# So the package hands a host, with the headers, a run path to its own
# library folder (the CMake target's link options, pkg-config's Libs), found
# from where the package files are when the host is built: an install moved
# to another prefix stays right, and the host needs neither LD_LIBRARY_PATH
# nor a run path of its own.  The helper's host does not link the module:
# a linker with --as-needed drops a library of which nothing is used, and
# without it the program would not start where the module is missing,
# instead of reporting it.  (A compile definition naming the folder was the
# other way, but pkg-config cannot hand out a quoted text that survives a
# shell's $(pkg-config ...).)
include(CMakePackageConfigHelpers)

set(ZR_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zrpropfile)

# The helper: the headers, the dynamic loader and the run path.
add_library(zrpropfile_helper INTERFACE)
set_target_properties(zrpropfile_helper PROPERTIES EXPORT_NAME zrpropfile)
target_include_directories(zrpropfile_helper INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(zrpropfile_helper INTERFACE ${CMAKE_DL_LIBS})
target_link_options(zrpropfile_helper INTERFACE
  $<INSTALL_INTERFACE:LINKER:-rpath,$<INSTALL_PREFIX>/${CMAKE_INSTALL_LIBDIR}>)
add_library(zrpropfile::zrpropfile ALIAS zrpropfile_helper)

# The module itself, for a host that links it and takes the record.
set_target_properties(zrpropfile PROPERTIES EXPORT_NAME module)
target_include_directories(zrpropfile INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(zrpropfile::module ALIAS zrpropfile)

install(TARGETS zrpropfile zrpropfile_helper EXPORT zrpropfileTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS zrsys7 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS zrprop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zrpropfile.h ${PROJECT_SOURCE_DIR}/include/zrpropfile.hpp
  ${PROJECT_SOURCE_DIR}/include/zrpropfile_lock.hpp ${PROJECT_SOURCE_DIR}/include/zrpropfile_watch.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT zrpropfileTargets NAMESPACE zrpropfile:: DESTINATION ${ZR_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zrpropfileConfig.cmake.in
  ${CMAKE_BINARY_DIR}/zrpropfileConfig.cmake INSTALL_DESTINATION ${ZR_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zrpropfileConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zrpropfileConfig.cmake
  ${CMAKE_BINARY_DIR}/zrpropfileConfigVersion.cmake DESTINATION ${ZR_PACKAGE_DIR})

# The pkg-config file names its folders relative to its own place, so that
# an install with `--prefix` elsewhere stays right.
file(RELATIVE_PATH ZR_PC_PREFIX_FROM_PCDIR
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZR_PC_PREFIX_FROM_PCDIR "${ZR_PC_PREFIX_FROM_PCDIR}")
set(ZR_PC_DL_LIBS "")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND ZR_PC_DL_LIBS " -l${lib}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/zrpropfile.pc.in ${CMAKE_BINARY_DIR}/zrpropfile.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zrpropfile.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
