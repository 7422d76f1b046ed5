# The Windows release bundle as a user gets it. Included by
# tests/CMakeLists.txt on Windows builds, where it adds the test; the same
# file, run with `cmake -P`, performs it: packs the bundle with CPack, unpacks
# the ZIP, checks its files, and builds and runs the C examples from the
# bundle's own contents: link_exports.c against each import library of
# morvetilcane.dll and full_api.c against each of morvetilcane_api.dll (the
# DLLs from bin/ beside them), and sign_and_digest.c against the static
# library.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  # -DBUILD=<build tree> -DWORK=<scratch dir> -DCC=<C compiler> -DEMULATOR=<wine>
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK}/unpacked)
  execute_process(COMMAND cpack --config ${BUILD}/CPackConfig.cmake -B ${WORK}/package
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(GLOB zips ${WORK}/package/*.zip)
  list(LENGTH zips n_zips)
  if(NOT rc EQUAL 0 OR NOT n_zips EQUAL 1)
    message(FATAL_ERROR "cpack did not make one ZIP:\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zips} WORKING_DIRECTORY ${WORK}/unpacked RESULT_VARIABLE rc)
  string(REGEX REPLACE "\\.zip$" "" top "${zips}")
  get_filename_component(top ${top} NAME)
  set(root ${WORK}/unpacked/${top})
  if(NOT rc EQUAL 0 OR NOT IS_DIRECTORY ${root})
    message(FATAL_ERROR "${zips} does not unpack into ${top}/")
  endif()
  foreach(f bin/morvetilcane.dll bin/morvetilcane_api.dll lib/libmorvetilcane.dll.a lib/morvetilcane.lib
            lib/libmorvetilcane_api.dll.a lib/morvetilcane_api.lib lib/libmorvetilcane.a include/morvetilcane.h
            include/morvetilcane_version.h README.md LICENSE examples/link_exports.c examples/full_api.c
            examples/sign_and_digest.c)
    if(NOT EXISTS ${root}/${f})
      message(FATAL_ERROR "the bundle lacks ${f}")
    endif()
  endforeach()

  # program | link inputs (comma-separated) | source | text its output must hold
  set(programs
    "link_mingw|lib/libmorvetilcane.dll.a|examples/link_exports.c|gm_ecb_decrypt_key: 34 bytes"
    "link_msvc|lib/morvetilcane.lib|examples/link_exports.c|gm_ecb_decrypt_key: 34 bytes"
    "full_mingw|lib/libmorvetilcane_api.dll.a|examples/full_api.c|sm2 round trip: yes"
    "full_msvc|lib/morvetilcane_api.lib|examples/full_api.c|sm2 round trip: yes"
    "static|lib/libmorvetilcane.a,-lbcrypt,-lstdc++,-static|examples/sign_and_digest.c|sm4-cbc round trip: yes")
  foreach(p ${programs})
    string(REPLACE "|" ";" p "${p}")
    list(GET p 0 name)
    list(GET p 1 libs)
    list(GET p 2 source)
    list(GET p 3 expect)
    string(REPLACE "," ";" libs "${libs}")
    # In bin/, so that the loader finds the DLL beside the program.
    execute_process(COMMAND ${CC} -Wall -Wextra -Werror -I include -o bin/${name}.exe ${source} ${libs}
      WORKING_DIRECTORY ${root} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "building ${source} with ${libs} from the bundle failed:\n${out}")
    endif()
    # Wine on a loaded machine now and then loses the output of a program
    # that ends at once: up to three tries.
    foreach(try RANGE 2)
      execute_process(COMMAND ${EMULATOR} ${name}.exe WORKING_DIRECTORY ${root}/bin
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
      string(FIND "${out}" "${expect}" at)
      if(NOT (rc EQUAL 0 AND out STREQUAL ""))
        break()
      endif()
    endforeach()
    if(NOT rc EQUAL 0 OR at EQUAL -1)
      message(FATAL_ERROR "${name}.exe from the bundle: exit ${rc}\n${out}${err}")
    endif()
    message(STATUS "${name}.exe built from the bundle and run: ${expect}")
  endforeach()
  return()
endif()

# --- configure mode --------------------------------------------------------
add_test(NAME artefact_bundle
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/bundle
          -DCC=${CMAKE_C_COMPILER} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -P ${CMAKE_CURRENT_LIST_FILE})
set_tests_properties(artefact_bundle PROPERTIES ENVIRONMENT "${mvt_wine_env}" FIXTURES_REQUIRED wine_prefix
  TIMEOUT 600)
