# windows-tests.cmake - how the test suites build and run on Windows.
#
# Included at the end of project() by the MinGW-w64 toolchain.  Once the
# whole tree is configured it
#  - includes tests/win/posix_compat.h first in every test source, so that
#    the shared fixtures' open / read / write move bytes untranslated and
#    their few POSIX calls exist, and finds the POSIX headers that Windows
#    lacks in tests/win/include;
#  - keeps the suites listed below out of the build, each with its reason,
#    and writes the ctest exclusions (those suites and the single tests
#    below) to windows-skipped-tests.txt and each skipped name with its
#    reason (name, tab, reason) to windows-skip-reasons.txt for
#    scripts/check-windows.

# zr_windows_skip(REASON PROGRAMS|TESTS name...): keeps test programs out of
# the Windows build, or single tests (a parameterised test with its
# instances) out of its run, for the reason given.  scripts/check-windows
# lists every skip with its reason.
function(zr_windows_skip reason kind)
  foreach(name ${ARGN})
    set_property(GLOBAL APPEND PROPERTY ZR_WINDOWS_SKIPPED_${kind} ${name})
    set(shown ${name})
    if(kind STREQUAL "PROGRAMS")
      set(shown "all of ${name}")
    endif()
    set_property(GLOBAL APPEND PROPERTY ZR_WINDOWS_SKIP_REASONS "${shown}\t${reason}\n")
  endforeach()
endfunction()

# Programs that need what Windows lacks; tests/win has the Windows twins.
zr_windows_skip("fork, pipes, dlopen and libzrsys7.so variants by path (tests/win/dll_test, tests/win/binding_test)"
  PROGRAMS e2e_binding_test e2e_module_test diag_syslib_test zr_e2e_host)
zr_windows_skip("F_OFD_SETLK holders, fork, bind mounts, read-only folders by mode bits (tests/win/bytelock_test, tests/win/loadsave_test)"
  PROGRAMS propfile_loadsave_test)
zr_windows_skip("saves killed in forked children, file size limits, unnamed temporary files, capabilities (tests/win/loadsave_test sweeps abandoned files)"
  PROGRAMS propfile_loadsave_failure_test)
zr_windows_skip("sized by the POSIX lock's reader counters, zrOsRWLock::kSlots (the object_rwlock suites cover the Windows lock)"
  PROGRAMS platform_rwlock_concurrency_test)
zr_windows_skip("the POSIX save's closer thread, which the Windows platform layer does not have"
  PROGRAMS platform_closer_test)
zr_windows_skip("runs zrprop through a POSIX shell: env, quoting, wait status (tests/win/zrprop_test)"
  PROGRAMS tools_zrprop_test)

# Single tests that assume POSIX behaviour.
zr_windows_skip("the runtime knows no \"POSIX\" locale name (tests/win/platform_test: \"C\")"
  TESTS CLocale.EveryByteIsTheUnitOfTheSameValueAndBack)
zr_windows_skip("the environment is UTF-16, not UTF-8 (tests/win/platform_test)"
  TESTS Environment.ExpansionKeepsWhatNamesNoVariable Environment.ValueThatIsNotUtf8FailsWithStatus14)
zr_windows_skip("a file that a plain reader keeps open cannot be replaced, so the save writes in place and such a reader may see a part (tests/win/bytelock_test: loads through the module never take a part)"
  TESTS LoadSaveConcurrency.ReadersFindTheOldOrTheNewFileNeverAPart)
zr_windows_skip("loads the system library by the path .../libzrsys7.so"
  TESTS SysLibStress.FirstReportsOnManyThreadsAllArrive)
zr_windows_skip("read failures made with a folder opened as a file or a pipe without blocking, which Windows does not have"
  TESTS XmlLoad.EarlyFailuresLeaveTheTree XmlLoad.FailingReadEndsTheLoad
        XmlReader.FailingReadEndsTheInput XmlReader.FailedReadIsNotResumed)
zr_windows_skip("a write failure made with a small pipe without blocking (both forms)"
  TESTS Forms/Save.WriteFailingMidwayFailsWithWhatWasWrittenBefore)
zr_windows_skip("the installed layout (SONAME links, package files) is Linux's only"
  TESTS install.ExampleHostBuildsAgainstTheInstalledTree)

function(zr_windows_tests)
  if(NOT ZR_TESTS_BUILT)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY ZR_WINDOWS_SKIPPED_PROGRAMS)
  get_property(tests GLOBAL PROPERTY ZR_WINDOWS_SKIPPED_TESTS)
  get_property(reasons GLOBAL PROPERTY ZR_WINDOWS_SKIP_REASONS)
  set(skipped "")
  foreach(program ${programs})
    if(TARGET ${program})
      set_target_properties(${program} PROPERTIES EXCLUDE_FROM_ALL TRUE)
      list(APPEND skipped "^${program}_NOT_BUILT$")
    endif()
  endforeach()
  foreach(test ${tests})
    string(REPLACE "." "\\." test "${test}")
    list(APPEND skipped "^${test}$" "^${test}/") # and a parameterised test's instances
  endforeach()
  list(JOIN skipped "|" regex)
  file(WRITE ${CMAKE_BINARY_DIR}/windows-skipped-tests.txt "${regex}\n")
  list(JOIN reasons "" reasons)
  file(WRITE ${CMAKE_BINARY_DIR}/windows-skip-reasons.txt "${reasons}")

  get_property(dirs DIRECTORY ${PROJECT_SOURCE_DIR}/tests PROPERTY SUBDIRECTORIES)
  foreach(dir ${dirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        continue()
      endif()
      target_compile_options(${target} PRIVATE
        -include ${PROJECT_SOURCE_DIR}/tests/win/posix_compat.h)
      target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/win/include)
      if(type STREQUAL "SHARED_LIBRARY")
        # A DLL lands in the runtime folder: keep each variant in its own
        # folder, as zrsys7.dll, and away from the real one.
        get_target_property(folder ${target} LIBRARY_OUTPUT_DIRECTORY)
        set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX ""
          RUNTIME_OUTPUT_DIRECTORY ${folder})
      endif()
    endforeach()
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zr_windows_tests)
