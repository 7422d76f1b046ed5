# mvt_add_versioninfo(TARGET FILENAME DESCRIPTION): a VERSIONINFO resource
# (file and product version from the project's version) compiled into a
# Windows DLL or program, so that Explorer, installers and
# GetFileVersionInfo see which release a file belongs to.
function(mvt_add_versioninfo target filename description)
  set(MVT_RC_FILENAME ${filename})
  set(MVT_RC_DESCRIPTION ${description})
  if(filename MATCHES "\\.dll$")
    set(MVT_RC_FILETYPE VFT_DLL)
  else()
    set(MVT_RC_FILETYPE VFT_APP)
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_versioninfo.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/versioninfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
