# Tests of the Windows build: GoogleTest cross-built from the sources Debian
# ships, every test program run under 64-bit Wine with one prefix per build
# tree (made once, by the session fixture) and one Xvfb for the whole run.
set(TELVANOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to cross-build")
if(NOT EXISTS ${TELVANOR_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${TELVANOR_GTEST_SOURCE} (apt-get install googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${TELVANOR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# The project defines GTest::gtest, GTest::gtest_main, GTest::gmock itself.

set(TELVANOR_WINE_RUN ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh)
set(TELVANOR_WINE_SESSION ${CMAKE_SOURCE_DIR}/cmake/wine-session.sh)
# A test program that Wine has not got going in this time is run once more (wine-run.sh).
set(TELVANOR_WINE_START_LIMIT --start-limit=60)

add_test(NAME windows_session_start COMMAND ${TELVANOR_WINE_SESSION} start ${CMAKE_BINARY_DIR})
set_tests_properties(windows_session_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
add_test(NAME windows_session_stop COMMAND ${TELVANOR_WINE_SESSION} stop ${CMAKE_BINARY_DIR})
set_tests_properties(windows_session_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# One CTest entry per test program: every Wine start costs a good part of a
# second, so the cases of a program run in one process.
function(telvanor_windows_test target)
  add_test(NAME ${target} COMMAND ${TELVANOR_WINE_RUN} ${TELVANOR_WINE_START_LIMIT} $<TARGET_FILE:${target}>
                                   --gtest_brief=1 ${ARGN})
  # One at a time: the window tests need the foreground, and one Wine server serves all.
  set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine TIMEOUT 180)
endfunction()

# Tests of POSIX behaviour (file modes, $HOME, fork) stay on Linux; the
# Windows side of the same behaviour is tested in tests/win32.
set(TELVANOR_SKIP_TEST_DIRS e2e cli)
set(TELVANOR_SKIP_TEST_SOURCES platform/IniProfileTest.cpp)
