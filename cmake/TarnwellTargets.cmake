# Shared compile settings and the helpers every folder uses to declare its targets.

add_library(tarnwell_options INTERFACE)
target_compile_options(tarnwell_options INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(tarnwell_options INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_KEYWORDS QT_NO_FOREACH
    TARNWELL_VERSION="${PROJECT_VERSION}")
if(TARNWELL_WERROR)
    target_compile_options(tarnwell_options INTERFACE -Werror)
endif()
if(TARNWELL_SANITIZE)
    target_compile_options(tarnwell_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined)
    target_link_options(tarnwell_options INTERFACE -fsanitize=address,undefined)
    # Line tables are all a sanitizer report needs for its file:line frames; full debug information
    # would make every sanitized object, precompiled header and test program several times larger,
    # a third of the build's time. Debug with the default preset.
    target_compile_options(tarnwell_options INTERFACE -g1)
endif()
target_include_directories(tarnwell_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

# A faster linker than the default: well over a hundred test programs each link the sanitized
# libraries with their debug information, which takes the default linker about three times as long.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TARNWELL_LINKER_LLD)
if(TARNWELL_LINKER_LLD)
    target_link_options(tarnwell_options INTERFACE -fuse-ld=lld)
else()
    check_linker_flag(CXX -fuse-ld=gold TARNWELL_LINKER_GOLD)
    if(TARNWELL_LINKER_GOLD)
        target_link_options(tarnwell_options INTERFACE -fuse-ld=gold)
    endif()
endif()

# Unity builds: each library compiles its sources in batches of a few, one compiler run per batch, which
# parses the Qt headers and emits their inline code once per batch instead of once per file. The files of
# a batch share one translation unit, so two files of a library must not keep the same name in their
# anonymous namespaces: a clash shows as a redefinition error in a unity_*.cxx file. Give the name a home
# both files include, or rename it where it means something else in each; a file that must compile on
# its own can be listed in TARNWELL_UNITY_SKIPPED (none has to).
option(TARNWELL_UNITY_BUILD "Compile each library's sources in batches (unity build)" ON)
set(TARNWELL_UNITY_SKIPPED)

# tarnwell_library(<name> SOURCES ... [QT <components>] [DEPS <targets>])
# Declares the static library of one subsystem folder. Non-visual libraries list no Widgets.
function(tarnwell_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;QT;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    if(TARNWELL_UNITY_BUILD)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        foreach(source IN LISTS ARG_SOURCES)
            file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${source})
            if(path IN_LIST TARNWELL_UNITY_SKIPPED)
                set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            endif()
        endforeach()
    endif()
    target_link_libraries(${name} PUBLIC tarnwell_options ${ARG_DEPS})
    foreach(component IN LISTS ARG_QT)
        target_link_libraries(${name} PUBLIC Qt6::${component})
    endforeach()
endfunction()

# tarnwell_test(<name> SOURCES ... DEPS ...)
# One executable per test class, registered with CTest. Every test runs without a display, with its
# own runtime folder and, through dbus-run-session, its own session bus: tests that stand in for a
# desktop service (notifications, the file manager) own its well-known name, and two of them running
# side by side on one bus would answer each other's calls.
find_program(TARNWELL_DBUS_RUN_SESSION dbus-run-session)
function(tarnwell_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tarnwell_options tarnwell_test_support Qt6::Test ${ARG_DEPS})
    if(TARNWELL_DBUS_RUN_SESSION)
        add_test(NAME ${name} COMMAND ${TARNWELL_DBUS_RUN_SESSION} -- $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set(runtime_dir ${CMAKE_BINARY_DIR}/test-runtime/${name})
    file(MAKE_DIRECTORY ${runtime_dir})
    # Qt takes a runtime folder others can read for a misconfigured one and says so in every test.
    file(CHMOD ${runtime_dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${runtime_dir};TARNWELL_FIXTURES=${TARNWELL_FIXTURES_DIR};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0;ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()
