# Cross-compiles for Windows x64 on Debian with mingw-w64 (the windows preset), and runs what it
# builds (the tests, and their listing by gtest_discover_tests) under Wine.
#   cmake --preset windows     or     cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The POSIX-threads flavour of Debian's mingw-w64 GCC: std::thread, std::jthread and the other
# threading parts of the library exist only there, not in the win32 flavour.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Libraries and headers come from the mingw-w64 tree alone, never from the build machine's
# /usr/include or /usr/lib; programs (the build's own tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and winpthread linked in, so that an .exe imports only the DLLs that
# every Windows has (KERNEL32, msvcrt, bcrypt...) and runs copied alone onto any machine. No
# time stamp in the PE header, so that two builds of one commit give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# Every program runs in a Wine prefix of the build tree's own, through a wrapper that starts a
# warm Wine server once rather than a cold one per process (cmake/wine-run.sh says why).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
