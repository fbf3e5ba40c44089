# bench_link: from the module's reply (or the read command) to the key, and the
# processor time of a reading, for the fixed reply wait and the fast link.
# One bench, with each platform's links behind bench/LinkBench.h:
#   bench_link        the tty driver and the module emulator on a pseudo-terminal
#                     behind an FT232's timing (the emulator comes from a tools/
#                     fragment, included after this one);
#   bench_link_win32  D2XX (our stand-in FTD2XX.dll) and the COM port (run under
#                     Wine by tools/bench-windows.sh).
if(TARGET telvanor_tty)
  add_executable(bench_link ${CMAKE_CURRENT_LIST_DIR}/bench_link.cpp ${CMAKE_CURRENT_LIST_DIR}/LinkPosix.cpp)
  target_link_libraries(bench_link PRIVATE telvanor_core telvanor_headless telvanor_sim telvanor_ini telvanor_tty)
  target_compile_definitions(bench_link PRIVATE TELVANOR_BIN_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(bench_link module-emulator)
endif()
if(TARGET telvanor_win32)
  add_executable(bench_link_win32 ${CMAKE_CURRENT_LIST_DIR}/bench_link.cpp ${CMAKE_CURRENT_LIST_DIR}/LinkWin32.cpp)
  target_link_libraries(bench_link_win32 PRIVATE telvanor_win32 telvanor_core telvanor_headless telvanor_sim telvanor_ini)
endif()
