# The Wayland backends of the Linux platform, included by its CMakeLists.txt:
# the session's globals, the wlroots protocols (virtual keyboard,
# data-control, foreign-toplevel, which supply parts of the automation
# recipe: src/automation/parts.h) and sway's IPC. Sets QB_WAYLAND_SOURCES.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET GLOBAL xkbcommon)
pkg_check_modules(GTK_LAYER_SHELL REQUIRED IMPORTED_TARGET gtk-layer-shell-0)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

# Client glue for each vendored protocol: header and private code.
set(QB_WL_PROTOCOLS
  virtual-keyboard-unstable-v1
  wlr-data-control-unstable-v1
  wlr-foreign-toplevel-management-unstable-v1)
set(QB_WL_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${QB_WL_GENERATED_DIR})
set(QB_WL_GENERATED)
foreach(proto IN LISTS QB_WL_PROTOCOLS)
  set(xml ${CMAKE_CURRENT_LIST_DIR}/protocols/${proto}.xml)
  set(header ${QB_WL_GENERATED_DIR}/${proto}-client-protocol.h)
  set(code ${QB_WL_GENERATED_DIR}/${proto}-protocol.c)
  add_custom_command(OUTPUT ${header} COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header} DEPENDS ${xml} VERBATIM)
  add_custom_command(OUTPUT ${code} COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code} DEPENDS ${xml} VERBATIM)
  list(APPEND QB_WL_GENERATED ${header} ${code})
endforeach()

set(QB_WAYLAND_SOURCES
  wayland/client.cpp
  wayland/probe.cpp
  wayland/keymap.cpp
  wayland/virtual_keyboard.cpp
  wayland/data_control.cpp
  wayland/foreign_toplevel.cpp
  wayland/sway_ipc.cpp
  wayland/overlay.cpp
  ${QB_WL_GENERATED})
