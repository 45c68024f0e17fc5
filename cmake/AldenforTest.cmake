# aldenfor_gtest(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT s]
#                [LAUNCHER <command...>])
#
# A GoogleTest program run under Wine twice: with the system code page of the
# users' machines (936, from LC_ALL=zh_CN.UTF-8) and with a western one
# (1252), so that no behaviour leans on the machine's locale. A LAUNCHER runs
# the Wine command line itself, e.g. ${ALDENFOR_WITH_TEST_SERVERS}, which
# starts the HTTP test servers around it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ALDENFOR_WITH_TEST_SERVERS ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/servers/run_with_servers.py)

function(aldenfor_gtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LAUNCHER" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    set(command ${name})
    if(ARG_LAUNCHER)
        set(command ${ARG_LAUNCHER} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
    endif()
    add_test(NAME ${name} COMMAND ${command})
    add_test(NAME ${name}.cp1252 COMMAND ${command})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "LC_ALL=zh_CN.UTF-8" TIMEOUT ${ARG_TIMEOUT})
    set_tests_properties(${name}.cp1252 PROPERTIES ENVIRONMENT "LC_ALL=en_US.UTF-8" TIMEOUT ${ARG_TIMEOUT})
endfunction()
