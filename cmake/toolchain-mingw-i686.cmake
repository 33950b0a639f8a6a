# Cross build for 32-bit Windows (the classic editor's module).
#   cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELUM_MINGW_TRIPLE i686-w64-mingw32)
set(VELUM_WIN_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
