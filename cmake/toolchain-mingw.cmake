# Cross-build for Windows with the MinGW-w64 compilers of the build machine, for the processor
# that the toolchain file including this one sets in MINGW_PROCESSOR (i686 or x86_64).
# libgcc and libstdc++ are linked statically so that the programs run on a bare Windows system
# without the compiler's DLLs beside them.
#
# MINGW_THREADS, when the including file sets it, picks the compilers of that thread model
# (posix: std::thread over winpthreads); unset, the default compilers are used, as the setup's
# own builds always have been.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_PROCESSOR})

if(MINGW_THREADS)
  set(MINGW_SUFFIX -${MINGW_THREADS})
else()
  set(MINGW_SUFFIX "")
endif()
set(CMAKE_C_COMPILER ${MINGW_PROCESSOR}-w64-mingw32-gcc${MINGW_SUFFIX})
set(CMAKE_CXX_COMPILER ${MINGW_PROCESSOR}-w64-mingw32-g++${MINGW_SUFFIX})
set(CMAKE_RC_COMPILER ${MINGW_PROCESSOR}-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PROCESSOR}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(MINGW_THREADS STREQUAL posix)
  # Everything static, winpthreads too: a program of this model needs no DLL beside it either.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
else()
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
endif()
