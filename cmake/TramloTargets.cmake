# Helpers that declare the project's targets in one call each.

add_library(tramlo_warnings INTERFACE)
target_compile_options(tramlo_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    $<$<BOOL:${TRAMLO_WERROR}>:-Werror>)
target_compile_definitions(tramlo_warnings INTERFACE
    QT_NO_CAST_TO_ASCII QT_RESTRICTED_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_KEYWORDS
    TRAMLO_VERSION="${PROJECT_VERSION}")

# tramlo_add_layer(<name> SOURCES ... [PUBLIC_DEPENDS ...] [PRIVATE_DEPENDS ...])
# makes the static library tramlo_<name> and its alias Tramlo::<name>, with src/ as include root.
function(tramlo_add_layer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPENDS;PRIVATE_DEPENDS" ${ARGN})
    add_library(tramlo_${name} STATIC ${ARG_SOURCES})
    add_library(Tramlo::${name} ALIAS tramlo_${name})
    target_include_directories(tramlo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(tramlo_${name}
        PUBLIC ${ARG_PUBLIC_DEPENDS}
        PRIVATE ${ARG_PRIVATE_DEPENDS} tramlo_warnings)
endfunction()

# tramlo_add_qt_test(<name> SOURCES ... LIBS ... [LABELS ...] [ENVIRONMENT ...] [LAUNCHER ...])
# one QtTest program, registered in CTest, headless, in UTC; LAUNCHER runs it (dbus-run-session --,
# or a script that starts a server around it).
# Programs are named test_<layer>[_<part>] (test_sync_queue, test_ui_cards), so `ctest -R
# test_sync` picks a layer.
function(tramlo_add_qt_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT;LAUNCHER" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test tramlo_warnings)
    target_compile_definitions(${name} PRIVATE
        TRAMLO_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
        TRAMLO_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
    add_test(NAME ${name} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${ARG_LABELS}"
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=UTC;${ARG_ENVIRONMENT}")
endfunction()
