# aldenfor_rvdata(<target> [PASSWORD <text>] [SETTINGS <file>]
#                 [LEAK_OPTIONS <byte>] [LEAK_OPTIONS_FROM_MAIN])
#
# Makes the executable or DLL <target> carry its crash-reporter data as the
# RT_RCDATA resource "RVDATA": the default options, or those of the settings
# file (tools/rvdata/OptionSettings.h) when one is given. LEAK_OPTIONS or
# LEAK_OPTIONS_FROM_MAIN put the leak-checking memory manager in front of
# <target>'s operator new; the header's leak-options byte is <byte> (0x01
# checking on, 0x02 merge an object's own blocks into it, 0x08 free the
# leaks at the end, 0x10 report overruns and second frees), and with
# LEAK_OPTIONS_FROM_MAIN a DLL takes the main program's byte instead of its
# own. Its sources are compiled once and linked
# twice: ${CMAKE_BINARY_DIR}/dwarf/<file> keeps the DWARF debug information
# (the input of tools/rvdata and what addr2line reads), and <target> itself
# ships stripped with the resource. Both links fix the image base, so code
# lies at the same addresses in both; a check after the link proves it.
#
# The tool runs on Debian's own Python (/usr/bin/python3), which carries
# pyelftools; a python3 earlier on PATH may not.
#
# An installed package (cmake/AldenforCrashReporterConfig.cmake.in) sets the
# tool's folder, the default options stream and the program that writes a
# settings file's stream (run by the emulator) before it includes this file;
# the build of the sources makes them. They are cache entries, so that
# the function sees them from any folder of a project that has these
# sources as a subdirectory.
set(ALDENFOR_RVDATA_PYTHON /usr/bin/python3 CACHE INTERNAL "")
if(NOT DEFINED ALDENFOR_RVDATA_TOOL)
    set(ALDENFOR_RVDATA_TOOL ${CMAKE_CURRENT_LIST_DIR}/../tools/rvdata CACHE INTERNAL "")
    set(ALDENFOR_RVDATA_OPTIONS ${CMAKE_CURRENT_BINARY_DIR}/tools/rvdata/options.bin CACHE INTERNAL "")
    set(ALDENFOR_RVDATA_OPTIONS_PROGRAM rvdata-options CACHE INTERNAL "")
endif()
set(ALDENFOR_DWARF_DIR ${CMAKE_BINARY_DIR}/dwarf CACHE INTERNAL "")
find_program(ALDENFOR_CXXFILT i686-w64-mingw32-c++filt REQUIRED)
find_program(ALDENFOR_ADDR2LINE i686-w64-mingw32-addr2line REQUIRED)

function(aldenfor_rvdata target)
    cmake_parse_arguments(ARG "LEAK_OPTIONS_FROM_MAIN" "PASSWORD;SETTINGS;LEAK_OPTIONS" "" ${ARGN})
    set(leak_arguments)
    if(DEFINED ARG_LEAK_OPTIONS OR ARG_LEAK_OPTIONS_FROM_MAIN)
        target_link_libraries(${target} PRIVATE ${ALDENFOR_REPORTER_TARGET_PREFIX}crashreport_leaks_hook)
        if(DEFINED ARG_LEAK_OPTIONS)
            list(APPEND leak_arguments --leak-options ${ARG_LEAK_OPTIONS})
        endif()
        if(ARG_LEAK_OPTIONS_FROM_MAIN)
            list(APPEND leak_arguments --leak-options-from-main)
        endif()
    endif()
    get_target_property(type ${target} TYPE)
    get_target_property(sources ${target} SOURCES)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    get_target_property(link_options ${target} LINK_OPTIONS)
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    get_target_property(compile_options ${target} COMPILE_OPTIONS)
    if(NOT libraries)
        set(libraries)
    endif()
    if(NOT link_options)
        set(link_options)
    endif()

    set(objects ${target}.objects)
    add_library(${objects} OBJECT ${sources})
    target_link_libraries(${objects} PRIVATE ${libraries})
    if(definitions)
        target_compile_definitions(${objects} PRIVATE ${definitions})
    endif()
    if(compile_options)
        target_compile_options(${objects} PRIVATE ${compile_options})
    endif()
    get_target_property(includes ${target} INCLUDE_DIRECTORIES)
    if(includes)
        target_include_directories(${objects} PRIVATE ${includes})
    endif()
    set_property(TARGET ${target} PROPERTY SOURCES $<TARGET_OBJECTS:${objects}>)

    set(copy ${target}.dwarf)
    if(type STREQUAL "EXECUTABLE")
        add_executable(${copy} $<TARGET_OBJECTS:${objects}>)
        get_target_property(win32 ${target} WIN32_EXECUTABLE)
        set_target_properties(${copy} PROPERTIES WIN32_EXECUTABLE "${win32}")
    else()
        add_library(${copy} SHARED $<TARGET_OBJECTS:${objects}>)
    endif()
    foreach(property OUTPUT_NAME PREFIX SUFFIX)
        get_target_property(value ${target} ${property})
        if(NOT value STREQUAL "value-NOTFOUND")
            set_target_properties(${copy} PROPERTIES ${property} "${value}")
        endif()
    endforeach()
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set_target_properties(${copy} PROPERTIES OUTPUT_NAME ${target})
    endif()
    set_target_properties(${copy} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ALDENFOR_DWARF_DIR}
        ARCHIVE_OUTPUT_DIRECTORY ${ALDENFOR_DWARF_DIR}/lib)
    target_link_libraries(${copy} PRIVATE ${libraries})
    target_link_options(${copy} PRIVATE ${link_options} -Wl,--disable-auto-image-base)

    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.rvdata)
    set(data ${dir}/RVDATA.bin)
    set(rc ${dir}/RVDATA.rc)
    set(object ${dir}/RVDATA.res.obj)
    file(MAKE_DIRECTORY ${dir})
    file(WRITE ${rc} "RVDATA RCDATA \"RVDATA.bin\"\n")
    set(options ${ALDENFOR_RVDATA_OPTIONS})
    if(ARG_SETTINGS)
        set(options ${dir}/options.bin)
        add_custom_command(OUTPUT ${options}
            COMMAND ${ALDENFOR_RVDATA_OPTIONS_EMULATOR} ${ALDENFOR_RVDATA_OPTIONS_PROGRAM}
                "Z:${options}" "Z:${ARG_SETTINGS}"
            DEPENDS ${ALDENFOR_RVDATA_OPTIONS_PROGRAM} ${ARG_SETTINGS}
            COMMENT "Writing the RVDATA options of ${target}"
            VERBATIM)
    endif()
    add_custom_command(OUTPUT ${data} ${object}
        COMMAND ${ALDENFOR_RVDATA_PYTHON} ${ALDENFOR_RVDATA_TOOL}/rvdata.py
            --image $<TARGET_FILE:${copy}> --options ${options}
            --output ${data} --password "${ARG_PASSWORD}" ${leak_arguments}
            --cxxfilt ${ALDENFOR_CXXFILT} --addr2line ${ALDENFOR_ADDR2LINE}
        COMMAND ${CMAKE_RC_COMPILER} -O coff -I ${dir} -i ${rc} -o ${object}
        DEPENDS ${copy} ${options} ${ALDENFOR_RVDATA_TOOL}/rvdata.py
            ${ALDENFOR_RVDATA_TOOL}/packing.py ${ALDENFOR_RVDATA_TOOL}/line_table.py
            ${ALDENFOR_RVDATA_TOOL}/procedures.py ${ALDENFOR_RVDATA_TOOL}/pe_image.py
            ${ALDENFOR_RVDATA_TOOL}/tea_cipher.py ${ALDENFOR_RVDATA_TOOL}/inlined_code.py
            ${ALDENFOR_RVDATA_TOOL}/outside_code.py
        WORKING_DIRECTORY ${dir}
        COMMENT "Writing the RVDATA of ${target}"
        VERBATIM)
    set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(${target} PRIVATE ${object})
    target_link_options(${target} PRIVATE -s -Wl,--disable-auto-image-base)
    if(TARGET rvdata_options)
        add_dependencies(${target} rvdata_options)
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${ALDENFOR_RVDATA_PYTHON} ${ALDENFOR_RVDATA_TOOL}/check_shipped.py
            $<TARGET_FILE:${target}> $<TARGET_FILE:${copy}>
        VERBATIM)
endfunction()
