# bench_link_win32: from the read command to the key through D2XX (our
# stand-in FTD2XX.dll) and the COM port, the fixed wait against the fast
# link (run under Wine by tools/bench-windows.sh).
if(TARGET telvanor_win32)
  add_executable(bench_link_win32 ${CMAKE_SOURCE_DIR}/bench/bench_link_win32.cpp)
  target_link_libraries(bench_link_win32 PRIVATE telvanor_win32 telvanor_core telvanor_headless telvanor_sim telvanor_ini)
endif()
