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
# How a host on the helper finds the module at run time: it is linked to the
# module, held as a needed library even by a linker with --as-needed (which
# would drop it, as nothing of it is used by name), and gets a run path to
# the package's library folder, found from where the package files are when
# the host is built (an installed tree may be moved before that).  So the
# dynamic loader loads the module with the program, from anywhere, without
# LD_LIBRARY_PATH, and the helper's load by name finds it loaded.  Not the
# helper's own search of the run path by name alone: the loader reads the
# run path of the object that calls dlopen, which is the sanitizer's
# runtime, not the program, when one wraps dlopen.  Nor a compile
# definition naming the folder: pkg-config cannot hand out a quoted text
# that survives a shell's $(pkg-config ...).
include(CMakePackageConfigHelpers)

set(ZR_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zrpropfile)

# The module, for a host that takes its record itself.
set_target_properties(zrpropfile PROPERTIES EXPORT_NAME module)
target_include_directories(zrpropfile INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(zrpropfile::module ALIAS zrpropfile)

# The helper: the headers, the module held as needed, the dynamic loader
# and the run path.
add_library(zrpropfile_helper INTERFACE)
set_target_properties(zrpropfile_helper PROPERTIES EXPORT_NAME zrpropfile)
target_link_libraries(zrpropfile_helper INTERFACE
  -Wl,--push-state,--no-as-needed zrpropfile -Wl,--pop-state ${CMAKE_DL_LIBS})
target_link_options(zrpropfile_helper INTERFACE
  $<INSTALL_INTERFACE:LINKER:-rpath,$<INSTALL_PREFIX>/${CMAKE_INSTALL_LIBDIR}>)
add_library(zrpropfile::zrpropfile ALIAS zrpropfile_helper)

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
