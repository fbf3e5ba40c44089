# bench_link: from the module's reply to the key, and the CPU time of a
# reading, for the fixed reply wait and the fast link, through the tty driver
# and the module emulator on a pseudo-terminal behind an FT232's timing.
# The emulator comes from a tools/ fragment, included after this one.
if(TARGET telvanor_tty)
  add_executable(bench_link ${CMAKE_CURRENT_LIST_DIR}/bench_link.cpp)
  target_link_libraries(bench_link PRIVATE telvanor_core telvanor_headless telvanor_sim telvanor_ini telvanor_tty)
  target_compile_definitions(bench_link PRIVATE TELVANOR_BIN_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(bench_link module-emulator)
endif()
