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

# tramlo_link_libxml2_statically(<target>): for a program started once per document, links
# libxml2 and the lzma it needs from their static archives (Debian's libxml2-dev and liblzma-dev
# ship them): two shared libraries fewer to map and relocate at each start, the same code. With
# --as-needed the libxml2.so that the parsing layer's link line still names is then left out.
# Elsewhere (not ELF, or no archive) the target keeps the shared library.
function(tramlo_link_libxml2_statically target)
    if(NOT CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
        return()
    endif()
    # Beside the shared library found with the headers, so that both are the same version.
    get_filename_component(libxml2_dir "${LIBXML2_LIBRARY}" DIRECTORY)
    find_library(TRAMLO_LIBXML2_ARCHIVE NAMES libxml2.a PATHS "${libxml2_dir}" NO_DEFAULT_PATH)
    find_library(TRAMLO_LZMA_ARCHIVE NAMES liblzma.a PATHS "${libxml2_dir}" NO_DEFAULT_PATH)
    find_package(ZLIB)
    if(NOT TRAMLO_LIBXML2_ARCHIVE OR NOT TRAMLO_LZMA_ARCHIVE OR NOT ZLIB_FOUND)
        message(STATUS "${target}: libxml2 linked shared (no static archive)")
        return()
    endif()
    # After the layers that call it, so that the archive's members answer their references.
    target_link_libraries(${target} PRIVATE
        ${TRAMLO_LIBXML2_ARCHIVE} ${TRAMLO_LZMA_ARCHIVE} ZLIB::ZLIB ICU::uc m)
    target_link_options(${target} PRIVATE LINKER:--as-needed)
endfunction()
