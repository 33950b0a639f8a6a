# Shared part of the MinGW-w64 cross toolchains. The including file sets
# VELUM_MINGW_TRIPLE and VELUM_WIN_ARCH before including this one.
#
# The posix thread-model compilers are used because the win32 model of GCC 12
# has no std::thread. Everything is linked statically, so the module and the
# host import only system DLLs (KERNEL32, msvcrt and the like), never libgcc,
# libstdc++ or winpthread DLLs that an editor's folder would not hold.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VELUM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELUM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELUM_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VELUM_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELUM_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# Statically built third-party libraries (libtiff) live in the build tree, one
# prefix per architecture; scripts/windows-deps.sh fills it.
if(NOT VELUM_WIN_DEPS)
  if(DEFINED ENV{VELUM_WIN_DEPS_ROOT})
    set(VELUM_WIN_DEPS "$ENV{VELUM_WIN_DEPS_ROOT}/${VELUM_WIN_ARCH}/prefix")
  else()
    set(VELUM_WIN_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/win-deps/${VELUM_WIN_ARCH}/prefix")
  endif()
endif()
get_filename_component(VELUM_WIN_DEPS "${VELUM_WIN_DEPS}" ABSOLUTE)
set(VELUM_WIN_DEPS "${VELUM_WIN_DEPS}" CACHE PATH "Prefix of the statically built Windows libraries")

set(CMAKE_FIND_ROOT_PATH /usr/${VELUM_MINGW_TRIPLE} ${VELUM_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC does not realign the stack for 32-byte AVX spills on Windows and an
# editor calls in with whatever alignment its ABI promises (4 bytes on 32-bit
# Windows): let the assembler emit unaligned vector moves, and on i686 assume
# only the ABI's 4-byte incoming alignment so functions needing more realign.
set(VELUM_WIN_CFLAGS "-Wa,-muse-unaligned-vector-move")
if(VELUM_WIN_ARCH STREQUAL "i686")
  string(APPEND VELUM_WIN_CFLAGS " -mincoming-stack-boundary=2")
  # SSE2 arithmetic instead of the x87 default: every processor a 32-bit editor
  # still runs on has it, and doubles then round exactly as in the 64-bit and
  # native builds (x87's wider registers move truncated results by one, e.g.
  # 449 instead of 450 for a preview width).
  string(APPEND VELUM_WIN_CFLAGS " -msse2 -mfpmath=sse")
endif()
set(CMAKE_C_FLAGS_INIT "${VELUM_WIN_CFLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VELUM_WIN_CFLAGS}")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Runs right after project(Velumbrant): gives the static libtiff its zlib.
set(CMAKE_PROJECT_Velumbrant_INCLUDE "${CMAKE_CURRENT_LIST_DIR}/windows-project.cmake")

# Test programs (and GoogleTest's discovery) run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")

# Release modules ship without the debug sections of the static runtime.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")
