# telvanor-send: one key script through the engine, with the launcher's keyboards.
# It builds the backend lists itself with only the keyboards and desktops, so
# it carries (and loads) no device library and no window toolkit.
add_executable(telvanor-send ${CMAKE_SOURCE_DIR}/cli/telvanor-send.cpp ${CMAKE_SOURCE_DIR}/cli/Backends.cpp
  ${CMAKE_SOURCE_DIR}/cli/Signals.cpp ${CMAKE_SOURCE_DIR}/cli/Utf8.cpp
  ${CMAKE_SOURCE_DIR}/cli/SendOptions.cpp)
target_link_libraries(telvanor-send PRIVATE telvanor_core telvanor_headless telvanor_sim)
target_compile_definitions(telvanor-send PRIVATE TELVANOR_KEYS_ONLY)
foreach(backend x11 uinput)
  if(TARGET telvanor_${backend})
    target_link_libraries(telvanor-send PRIVATE telvanor_${backend})
  endif()
endforeach()
# Started once per script, so its start counts: the C++ runtime is linked in,
# which spares loading and binding libstdc++ at every run. It passes no C++
# object to any library it loads. Sanitizer builds keep the shared runtime.
if(NOT TELVANOR_SANITIZE)
  target_link_options(telvanor-send PRIVATE -static-libstdc++ -static-libgcc "LINKER:--as-needed")
endif()
# Xlib and libxcb linked in too: mapping and binding them (five shared objects
# with libXau and libXdmcp) cost about a third of a one-key run's CPU. Only
# here: in the window program Qt loads the shared ones. Xlib's fixes then come
# with a rebuild of Telvanor rather than with the system's update.
option(TELVANOR_STATIC_XLIB "Link Xlib and libxcb into telvanor-send" ON)
if(TARGET telvanor_x11 AND TELVANOR_STATIC_XLIB AND NOT WIN32)
  set(xlib_archives)
  foreach(name X11 xcb Xau Xdmcp)
    find_library(TELVANOR_STATIC_${name} NAMES lib${name}.a)
    list(APPEND xlib_archives ${TELVANOR_STATIC_${name}})
  endforeach()
  if(xlib_archives MATCHES "NOTFOUND")
    message(STATUS "telvanor-send: static Xlib or libxcb not found, linked to the shared ones")
    file(REMOVE ${CMAKE_BINARY_DIR}/static-archives.txt)
  else()
    target_link_libraries(telvanor-send PRIVATE ${xlib_archives})
    # The shared Xlib that telvanor_x11 also names would stay a dependency otherwise.
    target_link_options(telvanor-send PRIVATE "LINKER:--as-needed")
    set(TELVANOR_SEND_XLIB_LINKED_IN ON)
    # dist/package.sh names their source packages in Static-Built-Using, so
    # that a security update of them is known to need our rebuild.
    list(JOIN xlib_archives "\n" archive_lines)
    file(WRITE ${CMAKE_BINARY_DIR}/static-archives.txt "${archive_lines}\n")
    foreach(pkg libx11-6 libxcb1 libxau6 libxdmcp6)
      if(EXISTS /usr/share/doc/${pkg}/copyright)
        list(APPEND TELVANOR_LINKED_IN_NOTICES /usr/share/doc/${pkg}/copyright)
      else()
        message(WARNING "telvanor-send: /usr/share/doc/${pkg}/copyright missing; the package would lack its notice")
      endif()
    endforeach()
  endif()
endif()
install(TARGETS telvanor-send)
