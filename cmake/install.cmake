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
#                           gives the imported target zrpropfile::zrpropfile
#   lib/pkgconfig/          zrpropfile.pc
include(CMakePackageConfigHelpers)

set(ZR_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zrpropfile)

# A host that links the module gets the headers, and the dynamic loader for
# the helper, with it.
target_include_directories(zrpropfile INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(zrpropfile INTERFACE ${CMAKE_DL_LIBS})
add_library(zrpropfile::zrpropfile ALIAS zrpropfile)

install(TARGETS zrpropfile EXPORT zrpropfileTargets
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
