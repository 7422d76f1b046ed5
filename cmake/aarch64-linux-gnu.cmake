# Cross build for Linux on 64-bit ARM: clang with Debian's arm64 multiarch
# libraries (libc6-dev, libstdc++-12-dev, libssl-dev :arm64) and GNU ld from
# binutils-aarch64-linux-gnu. clang rather than g++-aarch64-linux-gnu because
# Debian 12's cross g++ conflicts with gcc-multilib, which the -m32 build
# needs. ctest runs every program under qemu-aarch64; QEMU_CPU picks the
# processor model (max, the default, has the SM3 and SM4 instructions).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(mvt_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${mvt_triple})
set(CMAKE_CXX_COMPILER_TARGET ${mvt_triple})
set(CMAKE_LIBRARY_ARCHITECTURE ${mvt_triple})
# libgcrypt's and libgpg-error's development packages cannot be installed for
# two architectures at once: scripts/install-deps.sh unpacks the arm64 ones
# (headers and static libraries, for the test oracles) under this root.
set(MVT_ARM64_DEV_ROOT /opt/arm64-dev)
set(CMAKE_FIND_ROOT_PATH ${MVT_ARM64_DEV_ROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# pkg-config (FindOpenSSL asks it first) must see the arm64 packages only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${mvt_triple}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
