# The morning-triage store (500 feeds in 20 folders, 200,000 posts, 50,000 unread): All Unread,
# its search and Next Unread in the window, the app's start-up, and a refresh's merge.
add_executable(bench_triage ${CMAKE_CURRENT_LIST_DIR}/bench_triage.cpp)
target_link_libraries(bench_triage PRIVATE Tramlo::ui SQLite::SQLite3 tramlo_warnings)
target_compile_definitions(bench_triage PRIVATE TRAMLO_FEED_BINARY="$<TARGET_FILE:tramlo-feed>")
add_dependencies(bench_triage tramlo-feed)
