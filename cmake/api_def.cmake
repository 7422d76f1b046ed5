# mvt_write_api_def(MAP DEF ARCH DLL_NAME): writes the export table of the
# full-API DLL from the global list of the shared library's version script,
# so that both artefacts export the same names from one list. Data objects
# (marked "/* data */" in the list) are exported as DATA; the two envelope
# functions are standard call on i686 and keep their decorated names there,
# as in morvetilcane.dll. Names only, no fixed ordinals: the DLL is linked or
# loaded by name.
function(mvt_write_api_def map def arch dll_name)
  file(READ ${map} text)
  if(NOT text MATCHES "global:(.*)local:")
    message(FATAL_ERROR "${map}: no global: list")
  endif()
  # One entry a line; the names' own ";" would split a CMake list.
  string(REPLACE ";" " " globals "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "[^\n]+" lines "${globals}")
  set(out "; Export table of ${dll_name} (${arch}), written by cmake/api_def.cmake from\n")
  string(APPEND out "; src/api/morvetilcane.map: the whole C API by name.\nLIBRARY ${dll_name}\nEXPORTS\n")
  set(count 0)
  foreach(line ${lines})
    if(NOT line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*) (.*)$")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    set(rest "${CMAKE_MATCH_2}")
    if(arch STREQUAL "i686" AND name MATCHES "^gm_ecb_(en|de)crypt_key$")
      set(name "${name}@16")
    endif()
    if(rest MATCHES "/\\* *data *\\*/")
      string(APPEND out "    ${name} DATA\n")
    else()
      string(APPEND out "    ${name}\n")
    endif()
    math(EXPR count "${count} + 1")
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "${map}: no names in the global: list")
  endif()
  file(CONFIGURE OUTPUT ${def} CONTENT "${out}" @ONLY)
endfunction()
