# Install rules: headers, libraries, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

install(FILES ${PROJECT_SOURCE_DIR}/include/morvetilcane.h ${PROJECT_BINARY_DIR}/include/morvetilcane_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The static library uses the C++ runtime (thread-safe statics, std::mutex):
# a program linked by the C compiler must name it; a C++ link has it already.
target_link_libraries(morvetilcane_static INTERFACE "$<$<NOT:$<LINK_LANGUAGE:CXX>>:stdc++>")

# Two export sets: the shared libraries (and the two-export DLL), which a
# consumer links without any of their dependencies' files, and the static
# library, which needs OpenSSL's libcrypto on Linux. The package's config
# file asks for OpenSSL only to offer the second.
set(mvt_shared_targets morvetilcane)
if(TARGET morvetilcane_dll)
  list(APPEND mvt_shared_targets morvetilcane_dll)
endif()
install(TARGETS ${mvt_shared_targets} EXPORT morvetilcaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS morvetilcane_static EXPORT morvetilcaneStaticTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(set morvetilcaneTargets morvetilcaneStaticTargets)
  install(EXPORT ${set} NAMESPACE morvetilcane:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/morvetilcane)
endforeach()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/morvetilcaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/morvetilcaneConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/morvetilcane)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/morvetilcaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/morvetilcaneConfig.cmake ${PROJECT_BINARY_DIR}/morvetilcaneConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/morvetilcane)

# pkg-config: the shared library with the whole API (Libs.private and
# Requires.private for `pkg-config --static`). The prefix is found from the
# file's own place (${pcfiledir}), so an install under any --prefix, a
# DESTDIR or an unpacked package gives the right flags.
# Any absolute prefix gives the same relative path; /prefix stands for it.
file(RELATIVE_PATH MVT_PC_PREFIX_FROM_PCFILEDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" MVT_PC_PREFIX_FROM_PCFILEDIR "${MVT_PC_PREFIX_FROM_PCFILEDIR}")
if(WIN32)
  set(MVT_PC_LIB morvetilcane_api)  # the import library of morvetilcane_api.dll
  set(MVT_PC_PRIVATE_LIBS "-lbcrypt -lstdc++")
  set(MVT_PC_REQUIRES_PRIVATE "")
else()
  set(MVT_PC_LIB morvetilcane)
  set(MVT_PC_PRIVATE_LIBS "-lstdc++")
  set(MVT_PC_REQUIRES_PRIVATE "libcrypto")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/morvetilcane.pc.in ${PROJECT_BINARY_DIR}/morvetilcane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/morvetilcane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The licence goes with every artefact: beside the Windows bundle's folders,
# in the documentation directory elsewhere.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
