# Cross build for Windows x64 with Debian's mingw-w64 (posix thread model,
# which std::thread needs).  Use with
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# scripts/windows-test.sh does this and runs the tests under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QUELB_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUELB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELB_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw-w64 tree (and any extra roots the
# caller adds), programs from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QUELB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static executables: libgcc, libstdc++ and winpthread are linked in,
# so the binaries run without any mingw DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test executables run under wine when it is installed (the caller may pass
# its own wrapper, e.g. with a private WINEPREFIX).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QUELB_WINE wine)
  if(QUELB_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QUELB_WINE})
  endif()
endif()
