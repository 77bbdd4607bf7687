# Start-up with a large store against an empty one: the app to its first painted window.
add_executable(bench_startup_store ${CMAKE_CURRENT_LIST_DIR}/bench_startup_store.cpp)
target_link_libraries(bench_startup_store PRIVATE Tramlo::model SQLite::SQLite3 tramlo_warnings)
target_compile_definitions(bench_startup_store PRIVATE
    TRAMLO_FEED_BINARY="$<TARGET_FILE:tramlo-feed>")
add_dependencies(bench_startup_store tramlo-feed)
