# Unity builds: the sources of a target are compiled in batches, each batch one translation unit
# that includes several .cpp files. Every source here pulls in Qt, QCoro, nlohmann/json and often
# GoogleTest, so parsing those headers once per batch instead of once per file takes about 60% off
# a clean build's CPU time. After a one-file edit the whole batch compiles again (a few seconds
# more); configure with -DLUMIVANE_UNITY_BUILD=OFF to compile one file at a time.
#
# Two sources in one batch share a translation unit: two helpers of the same name in anonymous
# namespaces then clash ("redefinition of ..."). Rename one of them, or list its file in
# SKIP_UNITY_BUILD_INCLUSION.
option(LUMIVANE_UNITY_BUILD "Compile the big targets in batches of sources" ON)

# Batches of eight keep two cores busy to the end and a batch's memory well under 2 GB.
set(LUMIVANE_UNITY_BATCH_SIZE 8)

function(lumivane_unity_build)
    if(NOT LUMIVANE_UNITY_BUILD)
        return()
    endif()
    foreach(target IN LISTS ARGN)
        if(TARGET ${target})
            set_target_properties(${target} PROPERTIES
                UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${LUMIVANE_UNITY_BATCH_SIZE})
            # GCC flags a coroutine frame or type that holds an anonymous-namespace type when it is
            # defined outside the main file; in a batch every source is an included file, so it
            # would fire on code that is fine compiled alone.
            set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS
                $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
        endif()
    endforeach()
endfunction()
