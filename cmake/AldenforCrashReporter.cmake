# aldenfor_crash_reporter(<target> [SETTINGS <file>] [PASSWORD <text>]
#                         [HANDLE_IN_RAISING_THREAD])
#
# Adds the crash reporter to the executable or DLL <target>: links it, makes
# <target> carry its RVDATA (the settings of <file>, one "Name = value" a
# line as tools/rvdata/OptionSettings.h reads them, and the debug data of
# <target>'s code, its names enciphered with PASSWORD when one is given) and
# starts the reporter with the module: before main in a program, while it is
# loaded in a DLL, stopped at the end (crashreport/handler/EReporterStartup.h).
#
# A DLL whose host program carries the reporter hands its exceptions to the
# program's reporter, which reports them with its own log and options
# (unless the DLL's options leave out HandlingOptions 0x08) and runs the
# DLL's event handlers through the DLL's exports. In a program without the
# reporter the DLL reports its own exceptions; HANDLE_IN_RAISING_THREAD has
# it do so in the thread that raised them rather than on a thread of its
# own.
#
# Call it after the target's sources and libraries are given: aldenfor_rvdata
# builds a twin of the target from them.
function(aldenfor_crash_reporter target)
    cmake_parse_arguments(ARG "HANDLE_IN_RAISING_THREAD" "SETTINGS;PASSWORD" "" ${ARGN})
    set(in_raising_thread false)
    if(ARG_HANDLE_IN_RAISING_THREAD)
        set(in_raising_thread true)
    endif()
    set(startup ${CMAKE_CURRENT_BINARY_DIR}/${target}.crash_reporter.cpp)
    file(CONFIGURE OUTPUT ${startup} CONTENT [[
// Written by aldenfor_crash_reporter: the crash reporter of @target@.
#include "crashreport/handler/EReporterStartup.h"

namespace {
crashreport::TReporterLifetime reporter(@in_raising_thread@);
}
]] @ONLY)
    target_sources(${target} PRIVATE ${startup})
    target_link_libraries(${target} PRIVATE ${ALDENFOR_REPORTER_TARGET_PREFIX}crashreport_handler
        ${ALDENFOR_REPORTER_TARGET_PREFIX}crashreport_dialog_resources)
    # One self-contained module: no run-time DLL of the compiler to ship.
    target_link_options(${target} PRIVATE -static)
    # The DWARF that RVDATA is written from, whatever the build type (the
    # module itself ships stripped).
    target_compile_options(${target} PRIVATE -g)
    set(rvdata_arguments)
    if(ARG_SETTINGS)
        get_filename_component(settings ${ARG_SETTINGS} ABSOLUTE)
        list(APPEND rvdata_arguments SETTINGS ${settings})
    endif()
    if(DEFINED ARG_PASSWORD)
        list(APPEND rvdata_arguments PASSWORD ${ARG_PASSWORD})
    endif()
    aldenfor_rvdata(${target} ${rvdata_arguments})
endfunction()
