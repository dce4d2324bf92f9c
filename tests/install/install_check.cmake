# install_check.cmake - run by ctest in script mode; see CMakeLists.txt.
set(staging ${WORK_DIR}/staging)
set(prefix ${WORK_DIR}/moved)
set(settings ${SOURCE_DIR}/examples/data/settings.xml)
file(REMOVE_RECURSE ${WORK_DIR})

# Runs a command; fails the test unless it exits with 0.  The output is
# left in the variable `output`.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect_output what)
  string(FIND "${output}" "${what}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected '${what}' in:\n${output}")
  endif()
endfunction()

# Installed in one place and used in another: nothing may depend on where
# it was installed.
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${staging})
file(RENAME ${staging} ${prefix})

foreach(installed
    ${LIBDIR}/libzrpropfile.so.7.2.10 ${LIBDIR}/libzrpropfile.so.7 ${LIBDIR}/libzrpropfile.so
    ${LIBDIR}/libzrsys7.so ${INCLUDEDIR}/zrpropfile.h ${INCLUDEDIR}/zrpropfile.hpp
    ${BINDIR}/zrprop ${LIBDIR}/cmake/zrpropfile/zrpropfileConfig.cmake
    ${LIBDIR}/cmake/zrpropfile/zrpropfileConfigVersion.cmake ${LIBDIR}/pkgconfig/zrpropfile.pc)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
foreach(link libzrpropfile.so.7 libzrpropfile.so)
  if(NOT IS_SYMLINK ${prefix}/${LIBDIR}/${link})
    message(FATAL_ERROR "not a link: ${LIBDIR}/${link}")
  endif()
endforeach()

# The installed tool finds the module in the library folder.
run(${prefix}/${BINDIR}/zrprop ${settings} get dialog/width)
expect_output("800")

set(sanitize_flags "")
if(SANITIZE)
  set(sanitize_flags "-fsanitize=${SANITIZE}")
endif()
set(expected "dialog/font/family = DejaVu Sans")

# Both hosts are built as the README says and run without a module path:
# the helper finds the module in the package's library folder.
# Through the package configuration.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/consumer
  -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_CXX_FLAGS=${sanitize_flags} -DHOST_SOURCE=${SOURCE_DIR}/examples/host.cpp)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/host ${settings})
expect_output("${expected}")

# Through pkg-config, in a shell as a user types it.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  run(sh -c "${CXX} -std=c++20 ${sanitize_flags} ${SOURCE_DIR}/examples/host.cpp \
$(pkg-config --cflags --libs zrpropfile) -o ${WORK_DIR}/host-pkgconfig")
  run(${WORK_DIR}/host-pkgconfig ${settings})
  expect_output("${expected}")
else()
  message(STATUS "pkg-config not found: the pkg-config build is left out")
endif()
