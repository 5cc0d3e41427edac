# Precompiled headers: the Qt and standard headers nearly every file includes are parsed once per kind of
# target instead of once per file. Each kind has a small library of its own that builds the header, and
# every target of that kind reuses it (REUSE_FROM).
#
# GCC takes a precompiled header only when every macro defined while it was built is defined alike where
# it is used, and when the macros its headers test agree. So each builder carries the common options
# (tarnwell_options) and nothing else of its own; and the kinds split where the headers themselves
# differ: QtTest's headers test QT_GUI_LIB, QT_WIDGETS_LIB and QT_NETWORK_LIB, and a target without Qt
# Widgets has no Widgets include path (nor should it see those headers). -Winvalid-pch, which CMake adds,
# is an error under TARNWELL_WERROR, so a header that no longer fits fails the build instead of quietly
# slowing it.

option(TARNWELL_PRECOMPILED_HEADERS "Precompile the Qt and standard headers most files include" ON)

set(tarnwell_pch_core_headers
    <algorithm> <array> <chrono> <cmath> <functional> <limits> <memory> <optional> <utility> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QFuture>
    <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QJsonValue> <QList> <QMap> <QMutex> <QObject>
    <QPointer> <QPromise> <QRegularExpression> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QVariant>)
set(tarnwell_pch_widgets_headers
    <QAbstractButton> <QApplication> <QColor> <QComboBox> <QEvent> <QFont> <QFontMetrics> <QHBoxLayout>
    <QLabel> <QMouseEvent> <QPainter> <QPainterPath> <QPixmap> <QPushButton> <QScrollArea> <QShowEvent>
    <QVBoxLayout> <QWidget>)
set(tarnwell_pch_test_headers <QSignalSpy> <QTemporaryDir> <QtTest/QtTest>)

# Everything `target` links, directly or through other targets, in `out`.
function(tarnwell_linked_closure target out)
    set(pending ${target})
    set(seen)
    while(pending)
        list(POP_FRONT pending item)
        if(item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${item})
        if(NOT TARGET ${item})
            continue()
        endif()
        get_target_property(type ${item} TYPE)
        get_target_property(imported ${item} IMPORTED)
        set(links)
        if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${item} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            # $<LINK_ONLY:x> still links x; other generator expressions name no target to follow here.
            if(link MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
                set(link ${CMAKE_MATCH_1})
            endif()
            if(NOT link MATCHES "^\\$<")
                list(APPEND pending ${link})
            endif()
        endforeach()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every target declared in `directory` and below it.
function(tarnwell_targets_below directory out)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(child IN LISTS children)
        tarnwell_targets_below(${child} below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The library that builds the precompiled header of one kind, made the first time the kind is asked for.
function(tarnwell_pch_builder kind modules out)
    set(builder tarnwell_pch_${kind})
    if(NOT TARGET ${builder})
        set(headers ${tarnwell_pch_core_headers})
        if("Widgets" IN_LIST modules)
            list(APPEND headers ${tarnwell_pch_widgets_headers})
        endif()
        if("Test" IN_LIST modules)
            list(APPEND headers ${tarnwell_pch_test_headers})
        endif()
        set(source ${CMAKE_BINARY_DIR}/tarnwell_pch/${kind}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the precompiled header of the ${kind} targets.\n")
        add_library(${builder} STATIC EXCLUDE_FROM_ALL ${source})
        target_link_libraries(${builder} PRIVATE tarnwell_options)
        foreach(module IN LISTS modules)
            target_link_libraries(${builder} PRIVATE Qt6::${module})
        endforeach()
        target_precompile_headers(${builder} PRIVATE ${headers})
        tarnwell_pch_common_options(${builder} "${modules}")
    endif()
    set(${out} ${builder} PARENT_SCOPE)
endfunction()

# Options builders and users of a kind share. QtTest defines where each test folder lives, a different
# value per folder, which would keep one header from serving two folders; nothing here looks test data up
# through them (QFINDTESTDATA), so test targets go without.
function(tarnwell_pch_common_options target modules)
    if("Test" IN_LIST modules)
        target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
    endif()
endfunction()

# Gives every C++ target built with the common options (tarnwell_options) the precompiled header of its
# kind. Called once, after every folder has declared its targets. Targets with compile options of their
# own (the fuzz targets' instrumentation) compile as they are.
function(tarnwell_precompile_headers)
    if(NOT TARNWELL_PRECOMPILED_HEADERS)
        return()
    endif()
    tarnwell_targets_below(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
           OR target MATCHES "^tarnwell_pch_")
            continue()
        endif()
        get_target_property(options ${target} COMPILE_OPTIONS)
        if(options)
            continue()
        endif()
        tarnwell_linked_closure(${target} linked)
        if(NOT "tarnwell_options" IN_LIST linked OR NOT "Qt6::Core" IN_LIST linked)
            continue()
        endif()
        set(modules)
        foreach(module Core Gui Widgets Network Test)
            if("Qt6::${module}" IN_LIST linked)
                list(APPEND modules ${module})
            endif()
        endforeach()
        if("Test" IN_LIST modules)
            # Every module QtTest's headers look at is part of the kind.
            set(kind_modules Core Test)
            set(kind test)
            foreach(module Gui Widgets Network)
                if(module IN_LIST modules)
                    list(APPEND kind_modules ${module})
                    string(TOLOWER "_${module}" suffix)
                    string(APPEND kind ${suffix})
                endif()
            endforeach()
        elseif("Widgets" IN_LIST modules)
            set(kind_modules Core Widgets)
            set(kind widgets)
        else()
            set(kind_modules Core)
            set(kind core)
        endif()
        tarnwell_pch_builder(${kind} "${kind_modules}" builder)
        target_precompile_headers(${target} REUSE_FROM ${builder})
        tarnwell_pch_common_options(${target} "${kind_modules}")
        if(type STREQUAL "EXECUTABLE")
            # A program's generated moc file is nearly always empty (its classes' moc output is included
            # by the source that declares them), and loading the header costs an empty file several
            # seconds of CPU; with over a hundred test programs that outweighs what the header saves.
            get_target_property(binary_dir ${target} BINARY_DIR)
            set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
                TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()
