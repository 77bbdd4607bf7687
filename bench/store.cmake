# The store against bare SQLite doing the same work, and a live query over a large feed.
add_executable(bench_store ${CMAKE_CURRENT_LIST_DIR}/bench_store.cpp)
target_link_libraries(bench_store PRIVATE Tramlo::model SQLite::SQLite3 benchmark::benchmark
    tramlo_warnings)
