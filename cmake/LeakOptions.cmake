# aldenfor_leak_options(<target> <options byte>)
#
# Puts the leak-checking memory manager in front of <target>'s operator new
# and gives it an RVDATA header whose leak-options byte is <options> (0x01
# checking on, 0x02 merge an object's own blocks into it, 0x08 free the
# leaks at the end, 0x10 report overruns and second frees).
function(aldenfor_leak_options target options)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/LeakOptionsHeader.rc)
    target_compile_definitions(${target} PRIVATE LEAK_OPTIONS=${options})
    target_link_libraries(${target} PRIVATE crashreport_leaks_hook)
endfunction()
