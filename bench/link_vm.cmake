# bench_link_vm: reply to key through ftdi_sio and libftdi1 in the test VM,
# fixed wait against the fast link, and 60 s at 100 readings a second.
# telvanor and usbip-module are defined after this fragment; named by generator expression.
if(TARGET telvanor_uinput AND EXISTS ${CMAKE_SOURCE_DIR}/tools/usbip-module.cmake AND EXISTS ${CMAKE_SOURCE_DIR}/tests/vm/run-in-vm.sh)
  pkg_check_modules(TELVANOR_BENCH_LINK_EVDEV IMPORTED_TARGET libevdev)
  if(TELVANOR_BENCH_LINK_EVDEV_FOUND)
    add_executable(bench_link_vm ${CMAKE_CURRENT_LIST_DIR}/link_vm.cpp)
    target_link_libraries(bench_link_vm PRIVATE PkgConfig::TELVANOR_BENCH_LINK_EVDEV)
    target_include_directories(bench_link_vm PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(bench_link_vm PRIVATE RUN_IN_VM="${CMAKE_SOURCE_DIR}/tests/vm/run-in-vm.sh"
                               TELVANOR="$<TARGET_FILE:telvanor>" USBIP_MODULE="$<TARGET_FILE:usbip-module>")
    add_dependencies(bench_link_vm telvanor usbip-module)
  endif()
endif()
