# Fails when a file of the viewer's core includes a GUI header (ImGui, GLFW, OpenGL).
function(vt_check_no_gui files)
  foreach(f ${files})
    file(STRINGS "${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]*(imgui|GLFW|glfw|GL/)")
    if(hits)
      message(FATAL_ERROR "${f} includes a GUI header (${hits}); viewer/core must stay free of GUI code")
    endif()
  endforeach()
endfunction()

# Run as a script (cmake -DDIR=... -P): check every file in DIR.
if(CMAKE_SCRIPT_MODE_FILE AND DIR)
  file(GLOB files "${DIR}/*.cpp" "${DIR}/*.hpp")
  vt_check_no_gui("${files}")
endif()
