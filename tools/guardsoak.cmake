# guard-soak: the Windows key guard's soak of `make soak` (tools/soak/keys-windows.sh), run under Wine.
if(WIN32 AND TARGET telvanor-send)
  add_executable(guard-soak ${CMAKE_SOURCE_DIR}/tools/guardsoak.cpp)
  target_link_libraries(guard-soak PRIVATE telvanor_platform)
  add_dependencies(guard-soak telvanor-send)
endif()
