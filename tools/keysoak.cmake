# keysoak: the key soak of `make soak` (tools/soak/keys.sh), on a private Xvfb.
if(TARGET telvanor_x11)
  add_executable(keysoak ${CMAKE_SOURCE_DIR}/tools/keysoak.cpp ${CMAKE_SOURCE_DIR}/tests/x11/Xvfb.cpp)
  target_link_libraries(keysoak PRIVATE telvanor_x11 telvanor_x11_extensions)
  target_compile_definitions(keysoak PRIVATE TELVANOR_BIN_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(keysoak telvanor-send telvanor)
endif()
