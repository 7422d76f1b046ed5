# Checks on the built artefacts. Included by tests/CMakeLists.txt, where it
# wires the library-loading test (tests/dll) to the library it loads and adds
# one ctest test per artefact; the same file, run with `cmake -P`, performs the
# check:
#   Windows: the DLL exports exactly the names and ordinals of its .def file
#            (gm_ecb_decrypt_key@16 at 1 and gm_ecb_encrypt_key@16 at 2 on
#            i686, the plain names on x86-64), and imports system DLLs only;
#            programs linked against each import library (MinGW's .dll.a and
#            the MSVC-style .lib) run under Wine. The full-API DLL
#            morvetilcane_api.dll exports exactly the names of the version
#            script (its generated .def file), imports system DLLs only, and
#            tests/exports/exports_check.c, linked against each of its import
#            libraries, calls every one of them under Wine. Both DLLs and the
#            tool carry a VERSIONINFO resource with the project's version.
#   Linux:   the shared library's dynamic symbols are exactly the global list of
#            src/api/morvetilcane.map, and it has a SONAME; exports_check.c
#            calls every one of them through it, and clash_check.c shows the
#            mvt_ names reaching it past a library linked first that defines
#            the generic names.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  # --- check mode: -DCHECK=dll|so|versioninfo -DFILE=<artefact> -DTOOL=<objdump|nm> ----
  #     (dll: -DDEF=<.def file>, the expected export table: names with
  #     ordinals, or names only; versioninfo: -DVERSION=<x.y.z>)
  if(CHECK STREQUAL "versioninfo")
    # The resource's strings are UTF-16: "FileVersion", then its value.
    file(STRINGS ${FILE} strings ENCODING UTF-16LE REGEX "^(FileVersion|ProductVersion|[0-9.]+)$")
    foreach(key FileVersion ProductVersion)
      list(FIND strings ${key} at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${FILE} has no VERSIONINFO ${key}")
      endif()
      math(EXPR at "${at} + 1")
      list(GET strings ${at} value)
      if(NOT value STREQUAL VERSION)
        message(FATAL_ERROR "${FILE}: VERSIONINFO ${key} is '${value}', not ${VERSION}")
      endif()
    endforeach()
    message(STATUS "${FILE}: VERSIONINFO ${VERSION}")
    return()
  endif()
  if(CHECK STREQUAL "dll")
    execute_process(COMMAND ${TOOL} -p ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${TOOL} -p ${FILE} failed")
    endif()
    # Export table: the ordinal/name table lists "[index] name" lines, the
    # index counted from the ordinal base.
    if(NOT dump MATCHES "Ordinal Base ([0-9]+)")
      message(FATAL_ERROR "${FILE} has no export table")
    endif()
    set(base ${CMAKE_MATCH_1})
    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n([^\n]+\n)*" names "${dump}")
    string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${names}")
    # "    name @ordinal" lines of the .def file, in ordinal order; or, for a
    # table by name, "    name [DATA]" lines, compared as a sorted list.
    file(STRINGS ${DEF} def_lines REGEX "^[ \t]+[A-Za-z_][^ \t]* +@[0-9]+")
    set(by_name FALSE)
    if(NOT def_lines)
      file(STRINGS ${DEF} def_lines REGEX "^[ \t]+[A-Za-z_][^ \t]*( +DATA)?$")
      set(by_name TRUE)
    endif()
    set(expected "")
    foreach(l ${def_lines})
      if(by_name)
        string(REGEX REPLACE "^[ \t]+([^ \t]+).*" "\\1" e "${l}")
      else()
        string(REGEX REPLACE "^[ \t]+([^ \t]+) +@([0-9]+).*" "[\\2] \\1" e "${l}")
      endif()
      list(APPEND expected "${e}")
    endforeach()
    list(LENGTH expected n_expected)
    if(n_expected EQUAL 0)
      message(FATAL_ERROR "${DEF} lists no exports")
    endif()
    set(found "")
    foreach(e ${entries})
      string(REGEX REPLACE "\\[ *([0-9]+)\\] +([^ \t\r]+).*" "\\1;\\2" e "${e}")
      list(GET e 0 index)
      list(GET e 1 name)
      math(EXPR ordinal "${index} + ${base}")
      if(by_name)
        list(APPEND found "${name}")
      else()
        list(APPEND found "[${ordinal}] ${name}")
      endif()
    endforeach()
    if(by_name)
      list(SORT found)
      list(SORT expected)
    endif()
    if(NOT found STREQUAL expected)
      message(FATAL_ERROR "export table of ${FILE}:\n  found    ${found}\n  expected ${expected}")
    endif()
    # Imports: system DLLs only (no MinGW runtime beside the DLL).
    string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
    foreach(i ${imports})
      string(REGEX REPLACE "DLL Name: *([^ \t\r]+).*" "\\1" dll "${i}")
      string(TOLOWER "${dll}" dll)
      if(NOT dll MATCHES "^(kernel32|msvcrt|ucrtbase|bcrypt|advapi32|user32|ws2_32|ntdll|api-ms-win-[a-z0-9-]+)\\.dll$")
        message(FATAL_ERROR "${FILE} imports ${dll}, which is not a system DLL")
      endif()
      list(APPEND seen "${dll}")
    endforeach()
    if(by_name)
      message(STATUS "exports: the ${n_expected} names of ${DEF}; imports: ${seen}")
    else()
      message(STATUS "exports: ${found}; imports: ${seen}")
    endif()
  elseif(CHECK STREQUAL "so")
    execute_process(COMMAND ${TOOL} -D --defined-only ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${TOOL} -D ${FILE} failed")
    endif()
    string(REGEX MATCHALL "[^\n]+" lines "${dump}")
    set(found "")
    foreach(l ${lines})
      string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +([^ @]+).*" "\\1" sym "${l}")
      list(APPEND found "${sym}")
    endforeach()
    file(READ ${MAP} map)
    string(REGEX MATCH "global:(.*)local:" globals "${map}")
    string(REGEX REPLACE "/\\*[^*]*\\*/" "" globals "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" expected "${globals}")
    list(SORT found)
    list(REMOVE_DUPLICATES found)
    list(SORT expected)
    if(NOT found STREQUAL expected)
      set(extra ${found})
      list(REMOVE_ITEM extra ${expected})
      set(missing ${expected})
      list(REMOVE_ITEM missing ${found})
      message(FATAL_ERROR "dynamic symbols of ${FILE}:\n  not in the map: ${extra}\n  missing: ${missing}")
    endif()
    execute_process(COMMAND ${READELF} -d ${FILE} OUTPUT_VARIABLE dyn)
    if(NOT dyn MATCHES "\\(SONAME\\)[^\n]*\\[libmorvetilcane\\.so\\.[0-9]+\\]")
      message(FATAL_ERROR "${FILE} has no SONAME libmorvetilcane.so.<major>")
    endif()
    list(LENGTH found count)
    message(STATUS "${count} dynamic symbols, as in the map; SONAME present")
  else()
    message(FATAL_ERROR "artefacts.cmake: CHECK must be dll or so")
  endif()
  return()
endif()

# --- configure mode --------------------------------------------------------
# mvt_exports_check(NAME LIBRARY...): tests/exports/exports_check.c linked
# against LIBRARY (an import library or the shared library) as test NAME.
function(mvt_exports_check name)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/exports/exports_check.c)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_compile_definitions(${name} PRIVATE MVT_EXPORTS_SCRATCH="${name}_sm3.txt")
  add_test(NAME artefact_${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(WIN32)
    target_compile_definitions(${name} PRIVATE MVT_USE_DLL)
    target_link_libraries(${name} PRIVATE version)
    set_tests_properties(artefact_${name} PROPERTIES ENVIRONMENT "${mvt_wine_env}" FIXTURES_REQUIRED wine_prefix
      TIMEOUT 300)
  endif()
endfunction()

if(WIN32)
  # A copy of each DLL beside the programs that load it (LoadLibraryA finds it
  # there) or link against its import libraries.
  add_custom_target(mvt_dll_beside_tests
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:morvetilcane_dll> $<TARGET_FILE:morvetilcane>
            ${CMAKE_CURRENT_BINARY_DIR})
  add_dependencies(mvt_dll_beside_tests morvetilcane_dll morvetilcane)
  if(TARGET test_dll)
    add_dependencies(test_dll mvt_dll_beside_tests)
  endif()
  add_test(NAME artefact_dll_exports
    COMMAND ${CMAKE_COMMAND} -DCHECK=dll -DFILE=$<TARGET_FILE:morvetilcane_dll> -DTOOL=${CMAKE_OBJDUMP}
            -DDEF=${MVT_DLL_DEF} -P ${CMAKE_CURRENT_LIST_FILE})
  add_test(NAME artefact_api_dll_exports
    COMMAND ${CMAKE_COMMAND} -DCHECK=dll -DFILE=$<TARGET_FILE:morvetilcane> -DTOOL=${CMAKE_OBJDUMP}
            -DDEF=${MVT_API_DEF} -P ${CMAKE_CURRENT_LIST_FILE})
  set(mvt_versioned morvetilcane_dll morvetilcane)
  if(TARGET morvetilcane_cli)
    list(APPEND mvt_versioned morvetilcane_cli)
  endif()
  foreach(t ${mvt_versioned})
    add_test(NAME artefact_versioninfo_${t}
      COMMAND ${CMAKE_COMMAND} -DCHECK=versioninfo -DFILE=$<TARGET_FILE:${t}> -DVERSION=${PROJECT_VERSION}
              -P ${CMAKE_CURRENT_LIST_FILE})
  endforeach()

  # The C example linked against each import library of the two-export DLL,
  # not loaded by hand: the Windows loader resolves the two imports when the
  # program starts. The whole API through each import library of
  # morvetilcane_api.dll.
  get_target_property(mvt_dll_msvc_implib morvetilcane_dll MVT_MSVC_IMPLIB)
  get_target_property(mvt_api_msvc_implib morvetilcane MVT_MSVC_IMPLIB)
  set(mvt_import_libraries "mingw=$<TARGET_LINKER_FILE:morvetilcane_dll>")
  set(mvt_api_import_libraries "mingw=$<TARGET_LINKER_FILE:morvetilcane>")
  if(mvt_dll_msvc_implib)
    list(APPEND mvt_import_libraries "msvc=${mvt_dll_msvc_implib}")
    list(APPEND mvt_api_import_libraries "msvc=${mvt_api_msvc_implib}")
  endif()
  foreach(entry ${mvt_import_libraries})
    string(REGEX REPLACE "=.*" "" kind "${entry}")
    string(REGEX REPLACE "^[a-z]+=" "" implib "${entry}")
    set(target link_exports_${kind})
    add_executable(${target} ${PROJECT_SOURCE_DIR}/examples/windows/link_exports.c)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)
    target_link_libraries(${target} PRIVATE "${implib}")
    add_dependencies(${target} mvt_dll_beside_tests)
    if(kind STREQUAL "msvc")
      add_dependencies(${target} morvetilcane_dll_msvc_implib)
    endif()
    add_test(NAME artefact_import_library_${kind} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(artefact_import_library_${kind} PROPERTIES ENVIRONMENT "${mvt_wine_env}"
      FIXTURES_REQUIRED wine_prefix TIMEOUT 300)
  endforeach()
  foreach(entry ${mvt_api_import_libraries})
    string(REGEX REPLACE "=.*" "" kind "${entry}")
    string(REGEX REPLACE "^[a-z]+=" "" implib "${entry}")
    mvt_exports_check(api_dll_${kind} "${implib}")
    add_dependencies(api_dll_${kind} mvt_dll_beside_tests)
    if(kind STREQUAL "msvc")
      add_dependencies(api_dll_${kind} morvetilcane_msvc_implib)
    endif()
  endforeach()
else()
  if(TARGET test_dll)
    add_dependencies(test_dll morvetilcane)
    target_compile_definitions(test_dll PRIVATE MVT_SHARED_LIBRARY="$<TARGET_FILE:morvetilcane>")
    target_link_libraries(test_dll PRIVATE ${CMAKE_DL_LIBS})
  endif()
  mvt_exports_check(shared_library morvetilcane ${CMAKE_DL_LIBS})

  # The tool says the project's version (the exports check compares
  # mvt_version() with the header's, written from the same version).
  if(TARGET morvetilcane_cli)
    string(REPLACE "." "\\." mvt_version_pattern "${PROJECT_VERSION}")
    add_test(NAME artefact_cli_version COMMAND morvetilcane_cli --version)
    set_tests_properties(artefact_cli_version PROPERTIES PASS_REGULAR_EXPRESSION "^morvetilcane ${mvt_version_pattern}\n$")
  endif()

  # The stand-in for another SM3 library, linked before ours.
  add_library(mvt_standin SHARED ${PROJECT_SOURCE_DIR}/tests/exports/standin.c)
  set_target_properties(mvt_standin PROPERTIES C_VISIBILITY_PRESET default)
  add_executable(clash_check ${PROJECT_SOURCE_DIR}/tests/exports/clash_check.c)
  target_link_libraries(clash_check PRIVATE mvt_standin morvetilcane)
  add_test(NAME artefact_prefixed_names_past_a_clash COMMAND clash_check)

  find_program(MVT_NM NAMES nm)
  find_program(MVT_READELF NAMES readelf)
  if(MVT_NM AND MVT_READELF)
    add_test(NAME artefact_shared_symbols
      COMMAND ${CMAKE_COMMAND} -DCHECK=so -DFILE=$<TARGET_FILE:morvetilcane> -DTOOL=${MVT_NM}
              -DREADELF=${MVT_READELF} -DMAP=${PROJECT_SOURCE_DIR}/src/api/morvetilcane.map
              -P ${CMAKE_CURRENT_LIST_FILE})
  endif()
endif()
