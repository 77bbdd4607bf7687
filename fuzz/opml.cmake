# Subscription lists and what the icon search reads: OPML files, pages' icon links, feed files'
# own addresses, and icon images as Qt's readers decode them.
tramlo_add_fuzzer(fuzz_opml
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_opml.cpp
    LIBS Tramlo::parsing)
# The decoder and its bitmap reader, without the rest of sync (clang 14 cannot build its
# coroutines with the fuzzer's instrumentation).
tramlo_add_fuzzer(fuzz_icon
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_icon.cpp ${PROJECT_SOURCE_DIR}/src/sync/IconImage.cpp
        ${PROJECT_SOURCE_DIR}/src/sync/BitmapReader.cpp
    LIBS Qt6::Gui)
target_include_directories(fuzz_icon PRIVATE ${PROJECT_SOURCE_DIR}/src)
