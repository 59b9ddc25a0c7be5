# The end-to-end suites (tests/e2e/, pytest + pexpect) as CTest entries of a few tests each
# (tests/e2e_ctest.py says why), which CTest spreads over the cores: for the Linux build
# (tests/CMakeLists.txt) and for the Windows build, whose client they run under Wine
# (cmake/windows.cmake). Some suites look at the binary when they are imported, so the tests are
# listed once the programs are built; CTest reads the list when it starts.
set(TAMZO_PYTHON /usr/bin/python3 CACHE FILEPATH "Interpreter that has pytest and pexpect")
set(TAMZO_E2E_TIMEOUT 600 CACHE STRING "Seconds that one end-to-end test may take")

# tamzo_e2e_tests(PROGRAMS target... ENVIRONMENT NAME=VALUE... [FIXTURES fixture...])
#   PROGRAMS     the targets whose builds the list waits for (the tests run them)
#   ENVIRONMENT  what every test runs with: the programs, the vectors
#   FIXTURES     CTest fixtures that every entry requires
# In the current folder, which must have testing enabled.
function(tamzo_e2e_tests)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "PROGRAMS;ENVIRONMENT;FIXTURES")
    set(folder ${CMAKE_SOURCE_DIR}/tests/e2e)
    # Some suites take their cases from the vectors, so the list depends on them too.
    file(GLOB files CONFIGURE_DEPENDS ${folder}/*.py ${TAMZO_VECTORS_DIR}/*.json)
    file(GLOB suites CONFIGURE_DEPENDS ${folder}/test_*.py)
    tamzo_only_tests(suites)
    set(options)
    if(arg_FIXTURES)
        string(JOIN "," fixtures ${arg_FIXTURES})
        list(APPEND options "--fixtures=${fixtures}")
    endif()
    set(e2e_list ${CMAKE_CURRENT_BINARY_DIR}/e2e-tests.cmake)
    add_custom_command(
        OUTPUT ${e2e_list}
        COMMAND ${TAMZO_PYTHON} ${CMAKE_SOURCE_DIR}/tests/e2e_ctest.py ${e2e_list}
                ${TAMZO_E2E_TIMEOUT} ${options} ${suites} -- ${arg_ENVIRONMENT}
        DEPENDS ${arg_PROGRAMS} ${files} ${CMAKE_SOURCE_DIR}/tests/e2e_ctest.py
        WORKING_DIRECTORY ${folder}
        COMMENT "Listing the end-to-end tests"
        VERBATIM)
    add_custom_target(tamzo-e2e-tests ALL DEPENDS ${e2e_list})
    # Until the list is written, one entry stands for the suites and fails, as gtest's do.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/e2e-include.cmake
         "if(EXISTS [[${e2e_list}]])\n"
         "    include([[${e2e_list}]])\n"
         "else()\n"
         "    add_test(e2e_NOT_BUILT e2e_NOT_BUILT)\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
                 ${CMAKE_CURRENT_BINARY_DIR}/e2e-include.cmake)
endfunction()
