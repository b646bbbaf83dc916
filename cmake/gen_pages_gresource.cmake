# Writes a GResource description of every file under DIST (the built pages)
# and under OVERLAY (files generated beside them, which win over a page file
# of the same name: glib-compile-resources is given OVERLAY first), under the
# resource path PREFIX.
file(GLOB_RECURSE files RELATIVE "${DIST}" "${DIST}/*")
if(OVERLAY)
  file(GLOB_RECURSE overlay_files RELATIVE "${OVERLAY}" "${OVERLAY}/*")
  list(APPEND files ${overlay_files})
endif()
list(REMOVE_DUPLICATES files)
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"${PREFIX}\">\n")
foreach(f IN LISTS files)
  string(APPEND xml "    <file>${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE "${OUT}.tmp" "${xml}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
