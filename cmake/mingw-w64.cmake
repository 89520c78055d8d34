# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads), tests run
# under wine. Libraries come only from OVRI_WINDOWS_PREFIX, never from the Linux system.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Where scripts/setup_windows.sh puts GoogleTest and the JSON headers built for Windows.
set(OVRI_WINDOWS_PREFIX "" CACHE PATH "Prefix holding the Windows builds of the test and JSON libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OVRI_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${OVRI_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not hand out the Linux packages' flags.
set(ENV{PKG_CONFIG_LIBDIR} "${OVRI_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Self-contained programs: without the runtime DLLs beside them, a program linked
# dynamically ends at once under wine (exit code 53) with no message.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test discovery and ctest start Windows programs through wine.
find_program(OVRI_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(OVRI_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${OVRI_WINE})
endif()
