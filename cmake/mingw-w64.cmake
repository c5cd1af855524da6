# Windows x86-64 with mingw-w64: posix threads, fully static executables, tests under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triplete x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${_triplete}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplete}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplete}-windres)
set(CMAKE_AR ${_triplete}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triplete}-gcc-ranlib-posix CACHE FILEPATH "")

# The dependency prefix lives outside the clone (scripts/build-windows-deps.sh).
if(NOT ZELVO_DEPS_WIN)
  if(DEFINED ENV{ZELVO_DEPS_WIN})
    set(ZELVO_DEPS_WIN "$ENV{ZELVO_DEPS_WIN}")
  elseif(DEFINED ENV{ZELVO_CACHE})
    set(ZELVO_DEPS_WIN "$ENV{ZELVO_CACHE}/win64-deps/prefix")
  else()
    set(ZELVO_DEPS_WIN "$ENV{HOME}/.cache/zelvo/win64-deps/prefix")
  endif()
endif()
set(ZELVO_DEPS_WIN "${ZELVO_DEPS_WIN}" CACHE PATH "Prefix of the cross-compiled dependencies")

set(CMAKE_FIND_ROOT_PATH /usr/${_triplete} ${ZELVO_DEPS_WIN})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Without -static the executables need libwinpthread-1.dll and the gcc runtime DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
