# Installs the crash reporter as a CMake package (component
# AldenforCrashReporter): its libraries and headers, the RVDATA build step
# (tools/rvdata and its settings program) and the aldenfor_crash_reporter
# function, for find_package(AldenforCrashReporter).
#   cmake --install <build> --component AldenforCrashReporter --prefix <prefix>
include(GNUInstallDirs)
set(ALDENFOR_RVDATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/aldenfor/rvdata)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/AldenforCrashReporter)
set(reporter_targets framework minizip crashreport_codecs crashreport_core crashreport_machinecode
    crashreport_debuginfo crashreport_manager crashreport_callstack crashreport_leaks crashreport_leaks_hook
    crashreport_log crashreport_screenshot crashreport_web crashreport_report crashreport_send
    crashreport_dialogs crashreport_dialog_resources crashreport_capture crashreport_handler)

# Paths of the source tree hold in this build only; the installed headers
# take their place.
function(aldenfor_paths_for_install target property replacement)
    get_target_property(entries ${target} ${property})
    if(NOT entries)
        return()
    endif()
    set(result)
    foreach(entry IN LISTS entries)
        if(entry MATCHES "^(${PROJECT_SOURCE_DIR}|${ALDENFOR_DEPS_DIR})(/|$)")
            list(APPEND result "$<BUILD_INTERFACE:${entry}>")
            if(replacement)
                list(APPEND result "$<INSTALL_INTERFACE:${replacement}>")
            endif()
        else()
            list(APPEND result "${entry}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES result)
    set_property(TARGET ${target} PROPERTY ${property} ${result})
endfunction()

foreach(target IN LISTS reporter_targets)
    aldenfor_paths_for_install(${target} INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_INSTALL_INCLUDEDIR})
    aldenfor_paths_for_install(${target} INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "")
endforeach()
aldenfor_paths_for_install(crashreport_capture INTERFACE_LINK_OPTIONS
    "$<INSTALL_PREFIX>/${package_dir}/ExceptionLog.def")
# What the build gives every file of ours, a program of the user's needs to
# read the headers.
target_compile_features(framework INTERFACE cxx_std_20)
target_compile_definitions(framework INTERFACE $<INSTALL_INTERFACE:UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
    _WIN32_WINNT=0x0601 WINVER=0x0601>)

install(TARGETS ${reporter_targets} EXPORT AldenforCrashReporterTargets COMPONENT AldenforCrashReporter
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/aldenfor-objects)
install(EXPORT AldenforCrashReporterTargets NAMESPACE Aldenfor:: DESTINATION ${package_dir}
    COMPONENT AldenforCrashReporter)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/framework ${PROJECT_SOURCE_DIR}/crashreport
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT AldenforCrashReporter FILES_MATCHING PATTERN "*.h")
configure_file(${CMAKE_CURRENT_LIST_DIR}/AldenforCrashReporterConfig.cmake.in
    ${CMAKE_BINARY_DIR}/AldenforCrashReporterConfig.cmake @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/AldenforCrashReporterConfig.cmake
    ${CMAKE_CURRENT_LIST_DIR}/AldenforRVData.cmake ${CMAKE_CURRENT_LIST_DIR}/AldenforCrashReporter.cmake
    ${PROJECT_SOURCE_DIR}/crashreport/capture/ExceptionLog.def
    DESTINATION ${package_dir} COMPONENT AldenforCrashReporter)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/rvdata/ DESTINATION ${ALDENFOR_RVDATA_INSTALL_DIR}
    COMPONENT AldenforCrashReporter FILES_MATCHING PATTERN "*.py")
install(TARGETS rvdata-options RUNTIME DESTINATION ${ALDENFOR_RVDATA_INSTALL_DIR} COMPONENT AldenforCrashReporter)
install(FILES ${ALDENFOR_RVDATA_OPTIONS} DESTINATION ${ALDENFOR_RVDATA_INSTALL_DIR} COMPONENT AldenforCrashReporter)
