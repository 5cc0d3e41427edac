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
endif()
target_include_directories(tarnwell_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

# tarnwell_library(<name> SOURCES ... [QT <components>] [DEPS <targets>])
# Declares the static library of one subsystem folder. Non-visual libraries list no Widgets.
function(tarnwell_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;QT;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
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
