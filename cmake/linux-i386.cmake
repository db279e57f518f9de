# Toolchain: 32-bit Linux (i686) with the host's g++ -m32 (g++-multilib) and
# Debian's i386 libraries (zlib, libdeflate, GoogleTest; multiarch, under
# /usr/lib/i386-linux-gnu). The host suite with the product's word sizes:
# 32-bit pointers, size_t and bit buffer. Whether the result runs natively or
# under qemu-i386 is decided by cmake/host32.cmake.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# pkg-config (libdeflate) reads the i386 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
