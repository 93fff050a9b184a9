# The posix-thread flavour of the MinGW compilers carries the full C++20 library.
set(CMAKE_C_COMPILER ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Executables must start on a clean Windows without the MinGW runtime DLLs.
# No link time in the PE header: the same sources link to the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
# The audio libraries come from scripts/build-audio-libs, found through
# pkg-config alone, in a prefix per architecture (TRACKKIT_DEPS moves build/deps).
if(DEFINED ENV{TRACKKIT_DEPS})
  set(TRACKKIT_DEPS_PREFIX $ENV{TRACKKIT_DEPS}/${TOOLCHAIN_PREFIX})
else()
  cmake_path(SET TRACKKIT_DEPS_PREFIX NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../build/deps/${TOOLCHAIN_PREFIX})
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${TRACKKIT_DEPS_PREFIX})
set(ENV{PKG_CONFIG_LIBDIR} ${TRACKKIT_DEPS_PREFIX}/lib/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
