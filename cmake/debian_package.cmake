# The Debian package (`cpack` in a Linux build tree, or `cmake --build <dir>
# --target package`): morvetilcane_<version>_<arch>.deb with everything
# `cmake --install` puts down, under /usr: the shared and static libraries,
# the header, the CMake package, the pkg-config file, the tool and the
# licence. Its dependencies come from dpkg-shlibdeps where the build runs on
# the package's own architecture; the library's shlibs file and the ldconfig
# trigger come from CPack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvetilcane)
set(CPACK_PACKAGE_VENDOR morvetilcane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "morvetilcane developers")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "SM2 (signature, public-key encryption, key agreement), SM3 (hash, HMAC)
and SM4 (ECB, CBC) behind a facade that speaks text, with the full C API as a
shared and a static library, a CMake package, a pkg-config file and the
morvetilcane command-line tool. Licensed under the Apache License 2.0.")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
find_program(MVT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MVT_DPKG_SHLIBDEPS AND NOT CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libssl3, libstdc++6")
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
include(CPack)
