# Cross-build of the plugin's code for one macOS architecture with Zig's
# clang, which carries the macOS C headers and builds libc++ itself.
#
#   cmake -S . -B build-macos/arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-macos.cmake \
#         -DORV_MACOS_TOOLS=<folder with cc and c++ wrappers> -DORV_MACOS_DEPS=<prefix with GLEW>
#
# CMake builds the objects and static libraries only; the bundle itself is
# linked by ld64.lld, since Zig's own linker makes a dylib and ignores export
# lists. scripts/macos/build.sh does all of this for both architectures.
set(CMAKE_SYSTEM_NAME Darwin)
set(ORV_MACOS_ARCH "" CACHE STRING "x86_64 or arm64")
set(ORV_MACOS_TOOLS "" CACHE PATH "Folder holding the cc and c++ wrappers around zig for this architecture")
set(ORV_MACOS_DEPS "" CACHE PATH "Prefix holding GLEW built for this architecture")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORV_MACOS_ARCH ORV_MACOS_TOOLS ORV_MACOS_DEPS)
set(CMAKE_SYSTEM_PROCESSOR ${ORV_MACOS_ARCH})

set(CMAKE_C_COMPILER ${ORV_MACOS_TOOLS}/cc)
set(CMAKE_CXX_COMPILER ${ORV_MACOS_TOOLS}/c++)
set(CMAKE_AR /usr/bin/llvm-ar-19 CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/llvm-ranlib-19 CACHE FILEPATH "")
# Checking the compilers links nothing: a test link would run Zig's linker.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# No SDK and no framework search on this machine: GLEW from our prefix, and
# OpenGL answered by hand with our stub of the framework, which the bundle's
# link uses too.
set(CMAKE_FIND_ROOT_PATH ${ORV_MACOS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_FRAMEWORK NEVER)
list(APPEND CMAKE_PREFIX_PATH /)
set(OPENGL_gl_LIBRARY ${CMAKE_CURRENT_LIST_DIR}/../scripts/macos/OpenGL.tbd CACHE FILEPATH "")
set(OPENGL_INCLUDE_DIR ${ORV_MACOS_DEPS}/include CACHE PATH "")
