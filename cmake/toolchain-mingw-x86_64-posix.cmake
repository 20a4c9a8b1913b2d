# Cross-build of the build-side tool and its tests for x86_64 Windows: the compilers of the posix
# thread model, whose libstdc++ has std::thread (the default ones of this MinGW-w64 have none), all
# linked statically. See toolchain-mingw.cmake.
set(MINGW_PROCESSOR x86_64)
set(MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
