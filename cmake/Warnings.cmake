# Every project target gets the same strict warnings; warnings are errors.
function(lumivane_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Werror
        -Wshadow=local -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
        -Wimplicit-fallthrough)
    target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
endfunction()
