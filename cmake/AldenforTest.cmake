# aldenfor_gtest(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT s]
#                [LAUNCHER <command...>])
#
# A GoogleTest program run under Wine twice, once on each of two machines:
# the users' (system code page 936 from LC_ALL=zh_CN.UTF-8, time zone
# Asia/Shanghai, UTC+8) as <name>, and a western one (code page 1252, UTC) as
# <name>.cp1252. So no behaviour leans on the machine's locale, and a time
# that skips its conversion to or from local time shows as eight hours off.
# The code page and the zone are read by separate code (text conversion;
# file and report times), so each of them takes both values without a run
# per combination. A LAUNCHER runs the Wine command line itself, e.g.
# ${ALDENFOR_WITH_TEST_SERVERS}, which starts the HTTP test servers around it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ALDENFOR_WITH_TEST_SERVERS ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/servers/run_with_servers.py)

# Wine takes the zone of each process from TZ (an unknown name silently gives
# UTC; tests/support/TestZone.h fails a run whose zone did not take).
set(ALDENFOR_USERS_TIME_ZONE Asia/Shanghai)
set(ALDENFOR_WESTERN_TIME_ZONE UTC)
set(ALDENFOR_USERS_MACHINE "LC_ALL=zh_CN.UTF-8;TZ=${ALDENFOR_USERS_TIME_ZONE}")
set(ALDENFOR_WESTERN_MACHINE "LC_ALL=en_US.UTF-8;TZ=${ALDENFOR_WESTERN_TIME_ZONE}")

# aldenfor_build_files(<target> <NAME> <file> [<NAME> <file>...])
#
# Defines each <NAME> in <target>'s sources as the path of <file> (in the
# build folder) inside the build folder, for testing_support::BuildFile
# (tests/support/BuildFiles.h): test programs hold no path of the machine
# that built them.
function(aldenfor_build_files target)
    set(definitions)
    while(ARGN)
        list(POP_FRONT ARGN name file)
        list(APPEND definitions "${name}=\"$<PATH:RELATIVE_PATH,${file},${PROJECT_BINARY_DIR}>\"")
    endwhile()
    target_compile_definitions(${target} PRIVATE ${definitions})
endfunction()

# aldenfor_fixture_folder(<target> <NAME> <folder>)
#
# Copies <folder> (relative to the current source folder) into the build
# folder and defines <NAME> in <target>'s sources as its path there, as
# aldenfor_build_files does: inputs kept as files (the fuzz targets' findings
# among them) are read through testing_support::BuildFile.
function(aldenfor_fixture_folder target name folder)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/${folder})
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*)
    foreach(file ${files})
        get_filename_component(file_name ${file} NAME)
        configure_file(${file} ${copy}/${file_name} COPYONLY)
    endforeach()
    aldenfor_build_files(${target} ${name} ${copy})
endfunction()

function(aldenfor_gtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LAUNCHER" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock test_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    set(command ${name})
    if(ARG_LAUNCHER)
        set(command ${ARG_LAUNCHER} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
    endif()
    add_test(NAME ${name} COMMAND ${command})
    add_test(NAME ${name}.cp1252 COMMAND ${command})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ALDENFOR_USERS_MACHINE}" TIMEOUT ${ARG_TIMEOUT})
    set_tests_properties(${name}.cp1252 PROPERTIES ENVIRONMENT "${ALDENFOR_WESTERN_MACHINE}" TIMEOUT ${ARG_TIMEOUT})
endfunction()
