# The README's picture of the main dialog (tools/screenshot.sh runs it).
if(TARGET telvanor_qt)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(telvanor_screenshot ${CMAKE_SOURCE_DIR}/tools/screenshot.cpp)
  target_link_libraries(telvanor_screenshot PRIVATE telvanor_qt telvanor_core telvanor_sim telvanor_ini Qt6::Test)
endif()
