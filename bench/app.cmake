# Start-up: the whole app to its first painted window, against a bare Qt Widgets window.
add_executable(bench_minimal_window ${CMAKE_CURRENT_LIST_DIR}/minimal_window.cpp)
target_link_libraries(bench_minimal_window PRIVATE Qt6::Widgets tramlo_warnings)

add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/bench_startup.cpp)
target_link_libraries(bench_startup PRIVATE Tramlo::model benchmark::benchmark tramlo_warnings)
target_compile_definitions(bench_startup PRIVATE
    TRAMLO_FEED_BINARY="$<TARGET_FILE:tramlo-feed>"
    MINIMAL_WINDOW_BINARY="$<TARGET_FILE:bench_minimal_window>")
add_dependencies(bench_startup tramlo-feed bench_minimal_window)
