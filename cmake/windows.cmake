# The Windows x64 build, cross-compiled on Debian with mingw-w64 (cmake/mingw-w64-x86_64.cmake,
# the windows preset) and tested under Wine. Included by CMakeLists.txt on WIN32 in place of the
# POSIX build's packages.
#
# Debian packages no OpenSSL, libcurl or libsodium for mingw-w64: the system's primitives come
# from Windows' own CNG (bcrypt.dll), and the tests' referees are left out.

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "The Windows build runs its tests under Wine: configure it with the "
                        "windows preset or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake")
endif()

# The header-only libraries, from Debian's packages (nlohmann-json3-dev, libcli11-dev), through a
# folder that holds them alone: the mingw compiler must never see /usr/include itself, whose
# C library and system headers are Linux's.
set(TAMZO_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${TAMZO_HEADER_ONLY_DIR})
foreach(library nlohmann CLI)
    if(NOT IS_DIRECTORY /usr/include/${library})
        message(FATAL_ERROR "/usr/include/${library} is missing: scripts/install-deps.sh installs "
                            "the header-only libraries")
    endif()
    file(CREATE_LINK /usr/include/${library} ${TAMZO_HEADER_ONLY_DIR}/${library} SYMBOLIC)
endforeach()
# Imported, so that their headers are system headers to the compiler as they are on Linux: the
# warnings of our build are not theirs to meet.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                      INTERFACE_INCLUDE_DIRECTORIES ${TAMZO_HEADER_ONLY_DIR})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TAMZO_HEADER_ONLY_DIR})

# The version, for the release archive's name (scripts/windows-zip.py): the build's own, so that
# the name and the exe inside it never differ.
file(WRITE ${CMAKE_BINARY_DIR}/version.txt "${PROJECT_VERSION}\n")

# <windows.h> without its min and max macros, which break std::min and std::max, and without the
# rarely used parts (sockets among them) that it would otherwise pull in.
add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)

# What the seam calls (src/platform/windows/): CNG (AES-128, SHA-256, the random bytes),
# WinHTTP, and the profile known folder.
set(TAMZO_WINDOWS_PLATFORM_LIBRARIES bcrypt winhttp shell32 ole32)

# The clang-built search kernels (TAMZO_KERNEL_COMPILER) target mingw-w64 too: clang finds the
# mingw C headers by itself but not Debian's mingw libstdc++ (in a folder named 12-posix, which
# it does not take for a version), so it is handed the C++ headers that the mingw compiler
# itself reads, in place of the build machine's.
set(TAMZO_WINDOWS_KERNEL_OPTIONS --target=x86_64-w64-mingw32 -nostdinc++)
foreach(folder ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
    if(folder MATCHES "/include/c\\+\\+")
        list(APPEND TAMZO_WINDOWS_KERNEL_OPTIONS "SHELL:-isystem ${folder}")
    endif()
endforeach()

# Every unit test runs under Wine as well (those of the core, the seam, the front end, URLs, the
# account record's readers and the mining engine, and the Windows seam's own, tests/windows/),
# but those below, which call POSIX, OpenSSL (the account file's referee) or cpp-httplib. Those
# that test against a referee as well leave that part out when the build gives no
# TAMZO_*_REFEREE (tests/CMakeLists.txt and tests/support/CMakeLists.txt give them). Files and
# consoles, as Windows and Wine have them, are tried by the end-to-end suites against the exe.
set(TAMZO_LINUX_ONLY_UNIT_TESTS
    appdata_change_test.cpp  # POSIX file modes, the OpenSSL referee
    appdata_test.cpp         # the OpenSSL referee, POSIX calls
    coin_cache_test.cpp      # POSIX calls
    files_test.cpp           # POSIX modes, owners and child processes
    folder_lock_test.cpp     # flock, signals and child processes
    node_client_test.cpp     # cpp-httplib's servers
    record_reading_test.cpp  # the OpenSSL referee
    secrets_test.cpp)        # POSIX calls
# The test support without OpenSSL (the account file's referee, account_referee.cpp, is Linux's).
set(TAMZO_WINDOWS_TEST_SUPPORT
    appdata.cpp coin_cache.cpp modarith.cpp search_kernel.cpp wallets.cpp)

# The Linux build's programs that the end-to-end suites of this build run beside the exe.
set(TAMZO_LINUX_NODE "${CMAKE_SOURCE_DIR}/build/release/node/tamzo-node" CACHE FILEPATH
    "The Linux build's tamzo-node, the real node of the Windows build's end-to-end suites")
set(TAMZO_LINUX_CLIENT "${CMAKE_SOURCE_DIR}/build/release/tamzo-client" CACHE FILEPATH
    "The Linux build's client, which opens the Windows client's files in the end-to-end suites")

# Said rather than ignored: the constant-time check runs the core under valgrind, which cannot
# run a Windows program (the windows preset turns it off).
if(TAMZO_CT_CHECK)
    message(FATAL_ERROR "TAMZO_CT_CHECK: valgrind cannot run the Windows build's programs; "
                        "configure with -DTAMZO_CT_CHECK=OFF")
endif()

# Here rather than in the function: CTest's file is written for a folder that enables testing in
# its own scope.
if(TAMZO_BUILD_TESTS)
    enable_testing()
endif()

# Called by CMakeLists.txt once the client is defined.
function(tamzo_windows_tests)
    if(NOT TAMZO_BUILD_TESTS)
        return()
    endif()
    include(GoogleTest)

    # GoogleTest from Debian's source package, built by the mingw compiler: Debian ships its
    # libraries for Linux alone. Its own warnings are not ours: SYSTEM makes its headers system
    # headers to our tests, and its files build without our warning options.
    set(TAMZO_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
        "GoogleTest's source (Debian package googletest), built for the Windows tests")
    if(NOT EXISTS ${TAMZO_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
        message(FATAL_ERROR "No GoogleTest source in ${TAMZO_GOOGLETEST_SOURCE_DIR}: "
                            "scripts/install-deps.sh installs it (package googletest)")
    endif()
    set(BUILD_GMOCK OFF)
    set(INSTALL_GTEST OFF)
    # Its own tests, which are not built, would run under this interpreter; without it named,
    # GoogleTest looks one up on PATH.
    set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python of GoogleTest's own tests")
    get_directory_property(our_options COMPILE_OPTIONS)
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
    add_subdirectory(${TAMZO_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
                     EXCLUDE_FROM_ALL SYSTEM)
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "${our_options}")

    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*_test.cpp)
    foreach(file ${TAMZO_LINUX_ONLY_UNIT_TESTS})
        list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/tests/unit/${file})
    endforeach()
    tamzo_only_tests(sources)
    file(GLOB windows_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/*_test.cpp)
    tamzo_only_tests(windows_tests)
    list(APPEND sources ${windows_tests})
    foreach(file ${TAMZO_WINDOWS_TEST_SUPPORT})
        list(APPEND sources ${CMAKE_SOURCE_DIR}/tests/support/${file})
    endforeach()
    add_executable(tamzo-unit-windows ${sources})
    target_link_libraries(tamzo-unit-windows PRIVATE tamzo-cli gtest gtest_main)
    target_compile_options(tamzo-unit-windows PRIVATE ${TAMZO_TESTS_COMPILE_OPTIONS})
    target_compile_definitions(tamzo-unit-windows PRIVATE
        TAMZO_VECTORS_DIR="${TAMZO_VECTORS_DIR}" TAMZO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

    # The end-to-end suites' launcher: the Windows side's environment and standard input, then
    # the client on the same console.
    add_executable(tamzo-launch ${CMAKE_SOURCE_DIR}/tests/windows/launch.cpp)
    target_link_options(tamzo-launch PRIVATE -municode)

    # The HTTP client against servers that answer, refuse, hang, trickle, overflow and lie about
    # their certificate (tests/windows/run_http_probe.py starts them on 127.0.0.1).
    add_executable(http_probe ${CMAKE_SOURCE_DIR}/tests/windows/http_probe.cpp)
    target_link_libraries(http_probe PRIVATE tamzo-platform)
    target_compile_options(http_probe PRIVATE ${TAMZO_TESTS_COMPILE_OPTIONS})
    add_test(NAME windows.http
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/windows/run_http_probe.py
                     --exe $<TARGET_FILE:http_probe> --emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(windows.http PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)

    # The search's rate, set beside the Linux build's (bench/search_rate.cpp says how).
    add_executable(search_rate ${CMAKE_SOURCE_DIR}/bench/search_rate.cpp)
    target_link_libraries(search_rate PRIVATE tamzo-core tamzo-platform)

    # The client imports only DLLs that every Windows has.
    find_program(TAMZO_MINGW_OBJDUMP x86_64-w64-mingw32-objdump REQUIRED)
    add_test(NAME windows.imports
             COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${TAMZO_MINGW_OBJDUMP}
                     -DEXE=$<TARGET_FILE:tamzo-client> -P ${CMAKE_SOURCE_DIR}/cmake/check-imports.cmake)

    # The Wine server, started once for the whole run and stopped at its end, by the emulator
    # itself (cmake/wine-run.sh and its prefix).
    add_test(NAME wine.start COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --start)
    add_test(NAME wine.stop COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --stop)
    set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
    set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
    gtest_discover_tests(tamzo-unit-windows DISCOVERY_TIMEOUT 120
                         PROPERTIES FIXTURES_REQUIRED wine)

    # The end-to-end suites against the exe, through the launcher, in the build's prefix
    # (tests/e2e/windows_client.py). Their nodes are the fake ones and the real tamzo-node, a
    # Linux program, as the Linux client of the cross-system suite is: the Linux build's.
    foreach(program NODE CLIENT)
        if(NOT EXISTS "${TAMZO_LINUX_${program}}")
            message(FATAL_ERROR "TAMZO_LINUX_${program}: no Linux build's program at "
                                "${TAMZO_LINUX_${program}}, which the Windows build's end-to-end "
                                "suites run; build it first (cmake --preset release -G Ninja && "
                                "cmake --build --preset release), point TAMZO_LINUX_${program} at "
                                "one, or configure with -DTAMZO_BUILD_TESTS=OFF")
        endif()
    endforeach()
    include(${CMAKE_SOURCE_DIR}/cmake/e2e.cmake)
    tamzo_e2e_tests(
        PROGRAMS tamzo-client tamzo-launch
        ENVIRONMENT "TAMZO_CLIENT=$<TARGET_FILE:tamzo-client>"
                    "TAMZO_WINDOWS_LAUNCH=$<TARGET_FILE:tamzo-launch>"
                    "TAMZO_WINEPREFIX=${CMAKE_BINARY_DIR}/wine"
                    "TAMZO_NODE=${TAMZO_LINUX_NODE}"
                    "TAMZO_LINUX_CLIENT=${TAMZO_LINUX_CLIENT}"
                    "TAMZO_VECTORS=${TAMZO_VECTORS_DIR}"
                    "TAMZO_BUILD_DIR=${CMAKE_BINARY_DIR}"
        FIXTURES wine)
endfunction()
