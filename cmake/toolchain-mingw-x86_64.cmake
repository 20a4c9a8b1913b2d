# Cross-build for x86_64 Windows: see toolchain-mingw.cmake.
set(MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
