# Install rules: headers, libraries, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

install(FILES ${PROJECT_SOURCE_DIR}/include/morvetilcane.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The static library uses the C++ runtime (thread-safe statics, std::mutex):
# a program linked by the C compiler must name it; a C++ link has it already.
target_link_libraries(morvetilcane_static INTERFACE "$<$<NOT:$<LINK_LANGUAGE:CXX>>:stdc++>")
set(mvt_install_targets morvetilcane_static)
if(TARGET morvetilcane)
  list(APPEND mvt_install_targets morvetilcane)
endif()
if(TARGET morvetilcane_dll)
  list(APPEND mvt_install_targets morvetilcane_dll)
endif()
install(TARGETS ${mvt_install_targets} EXPORT morvetilcaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT morvetilcaneTargets NAMESPACE morvetilcane::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/morvetilcane)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/morvetilcaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/morvetilcaneConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/morvetilcane)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/morvetilcaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/morvetilcaneConfig.cmake ${PROJECT_BINARY_DIR}/morvetilcaneConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/morvetilcane)

if(WIN32)
  set(MVT_PC_PRIVATE_LIBS "-lbcrypt -lstdc++")
  set(MVT_PC_REQUIRES_PRIVATE "")
else()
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
