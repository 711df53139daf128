# Cross build for 64-bit ARM Linux (Raspberry Pi OS, Debian arm64) with
# Debian's cross compilers against Debian's arm64 libraries, installed beside
# the machine's own through multiarch (dpkg --add-architecture arm64). Qt's
# tools (moc, uic, rcc) are the machine's own: QT_HOST_PATH.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-gcc)
set(CMAKE_CXX_COMPILER ${CMAKE_LIBRARY_ARCHITECTURE}-g++)

# The arm64 libraries, headers and CMake packages live in the multiarch
# folders of the machine's own root; CMAKE_LIBRARY_ARCHITECTURE picks them.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (which FindOpenSSL asks first) reads only the arm64 .pc files,
# not the machine's own, which name the amd64 libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig)

# GCC 12 reports a memcpy overlap inside std::string that cannot happen
# (GCC bug 105329) at the optimisation level of a Release build.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)

# The programs run under qemu-user (package qemu-user). The tests do so
# inside a private network that the runner enters before qemu starts; a
# program that a test starts in turn, or that writes a manual page from its
# --help, runs under the emulator alone, in whatever namespace it is in.
set(NIMBREL_TARGET_EMULATOR qemu-aarch64)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/support/qemu-in-private-network)
