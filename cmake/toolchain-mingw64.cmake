# Cross-build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
# The posix thread model is the one with std::thread and std::mutex.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DORV_WINDOWS_DEPS=<prefix with GLEW and GoogleTest built for Windows>
#
# scripts/windows/build.sh does all of this, dependencies included.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORV_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ORV_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORV_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and packages come from the MinGW sysroot and our own prefix only,
# never from the Linux system.
set(ORV_WINDOWS_DEPS "" CACHE PATH "Prefix holding GLEW and GoogleTest built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORV_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${ORV_MINGW_TRIPLE})
if(ORV_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ORV_WINDOWS_DEPS})
  list(APPEND CMAKE_PREFIX_PATH /)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything links libgcc, libstdc++ and winpthread in, so the DLL ships alone
# and the test programs run under Wine without MinGW's runtime DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
