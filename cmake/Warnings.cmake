# Every project target gets the same strict warnings; warnings are errors.
function(lumivane_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Werror
        -Wshadow=local -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
        -Wimplicit-fallthrough
        # GCC 12's flow-sensitive warnings misfire once inlining at -O2/-O3 lets them see through
        # std::string and std::function (copies of "size_t(-1)" bytes, a std::function of a
        # brace-initialised aggregate "may be uninitialized"): they stay warnings there, and stay
        # errors in the debug build every test run compiles.
        "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-error=maybe-uninitialized;-Wno-error=restrict>")
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
endfunction()
