# Precompiled headers for the QML modules: qmlcachegen turns each QML file into a source of its
# own, and each of them includes the same Qt Qml headers, whose parsing is about half of such a
# source's compile in a debug build. Loading the precompiled header costs less than that (with
# GCC 12 measured at about 7 instead of 10 CPU seconds a file).
#
# The hand-written targets get none: with GCC a header of the standard library, Qt Core, QCoro,
# nlohmann/json and GoogleTest precompiles to over 200 MB, and loading it made a unit test's
# compile take twice the CPU time of parsing those headers. Unity batches serve the libraries.
#
# ccache caches these compiles only with sloppiness pch_defines,time_macros, set by Ccache.cmake.
option(LUMIVANE_PRECOMPILED_HEADERS "Precompile the Qt Qml headers of the QML modules" ON)

# What each source that qmlcachegen makes of a QML file includes first.
set(LUMIVANE_PCH_QML_HEADERS
    <type_traits>
    <QtCore/qdatetime.h> <QtCore/qobject.h> <QtCore/qstring.h> <QtCore/qstringlist.h>
    <QtCore/qurl.h> <QtCore/qvariant.h>
    <QtQml/qjsengine.h> <QtQml/qjsprimitivevalue.h> <QtQml/qjsvalue.h> <QtQml/qqmlcomponent.h>
    <QtQml/qqmlcontext.h> <QtQml/qqmlengine.h> <QtQml/qqmlprivate.h>)

function(lumivane_qml_precompiled_headers)
    if(NOT LUMIVANE_PRECOMPILED_HEADERS)
        return()
    endif()
    foreach(target IN LISTS ARGN)
        if(TARGET ${target})
            target_precompile_headers(${target} PRIVATE ${LUMIVANE_PCH_QML_HEADERS})
        endif()
    endforeach()
endfunction()
