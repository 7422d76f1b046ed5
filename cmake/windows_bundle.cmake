# The Windows release bundle, one ZIP per architecture (`cpack` in the build
# tree, or `cmake --build <dir> --target package`):
#   bin/      morvetilcane.dll (the two exports), morvetilcane_api.dll (the
#             whole API by name), morvetilcane.exe (the tool)
#   lib/      libmorvetilcane.dll.a and morvetilcane.lib, libmorvetilcane_api.dll.a
#             and morvetilcane_api.lib (import libraries of the DLLs for MinGW
#             and MSVC), libmorvetilcane.a (the whole API, MinGW-w64 GCC),
#             the CMake package and the pkg-config file
#   include/  morvetilcane.h
#   examples/ C callers: linked against an import library, loading the DLL,
#             the full-API DLL, and the static library
#   README.md for Windows users, LICENSE
# Included by the top-level CMakeLists.txt on Windows builds, after every
# directory has stated its install rules.

foreach(dll morvetilcane_dll morvetilcane)
  get_target_property(implib ${dll} MVT_MSVC_IMPLIB)
  if(implib)
    install(FILES ${implib} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md DESTINATION . RENAME README.md)
install(FILES
  ${PROJECT_SOURCE_DIR}/examples/windows/link_exports.c
  ${PROJECT_SOURCE_DIR}/examples/windows/load_exports.c
  ${PROJECT_SOURCE_DIR}/examples/windows/full_api.c
  ${PROJECT_SOURCE_DIR}/examples/c/sign_and_digest.c
  DESTINATION examples)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(MVT_BUNDLE_ARCH win64)
else()
  set(MVT_BUNDLE_ARCH win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME morvetilcane)
set(CPACK_PACKAGE_VENDOR morvetilcane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME morvetilcane-${PROJECT_VERSION}-${MVT_BUNDLE_ARCH})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Programs and the DLL without the debugging sections of the static runtime.
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
