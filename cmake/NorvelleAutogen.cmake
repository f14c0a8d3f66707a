# CMake 3.25's Ninja generator runs a target's automatic moc again only when a
# file it scanned last time changed. A header that a CONFIGURE_DEPENDS glob
# picks up later is not among them, so its moc output would be missing until
# the build folder is made anew. Giving the target a generated header that
# lists its globbed files, rewritten only when the list changes, puts the list
# itself among the scanned files.
function(norvelle_autogen_follows_sources target)
  set(listing "${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.h")
  set(relative)
  foreach(file IN LISTS ARGN)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${file}")
    list(APPEND relative "${rel}")
  endforeach()
  string(REPLACE ";" "\n// " lines "${relative}")
  set(NORVELLE_SOURCE_LINES "// ${lines}")
  file(CONFIGURE OUTPUT "${listing}" CONTENT "// Generated: the sources of ${target}.\n@NORVELLE_SOURCE_LINES@\n" @ONLY)
  target_sources(${target} PRIVATE "${listing}")
endfunction()
