# Compiles through ccache when it is installed. Paths under the source tree are hashed relative to
# it (base_dir) and the working directory is left out of the hash (hash_dir off), so a second
# checkout or a new build folder reuses what any other one compiled; the settings travel with the
# build instead of depending on each machine's ccache.conf. Debug info of an object taken from the
# cache keeps the build folder of whoever compiled it first. Precompiled headers (see
# PrecompiledHeaders.cmake) are cached only when ccache may ignore __DATE__/__TIME__ and the
# defines a header was precompiled with (sloppiness); without it every source using one misses.
#
# Include it before the targets are made, with LUMIVANE_ROOT set to the checkout's top folder.
if(DEFINED CMAKE_CXX_COMPILER_LAUNCHER)
    return()
endif()
find_program(LUMIVANE_CCACHE_PROGRAM ccache)
find_program(LUMIVANE_ENV_PROGRAM env)
if(LUMIVANE_CCACHE_PROGRAM AND LUMIVANE_ENV_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER
        "${LUMIVANE_ENV_PROGRAM}" "CCACHE_BASEDIR=${LUMIVANE_ROOT}" "CCACHE_NOHASHDIR=1"
        "CCACHE_SLOPPINESS=pch_defines,time_macros" "${LUMIVANE_CCACHE_PROGRAM}")
endif()
