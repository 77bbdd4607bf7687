# A refresh merged into the stored posts, against bare SQLite doing the same work; and the upgrade
# of a first-release store.
add_executable(bench_merge ${CMAKE_CURRENT_LIST_DIR}/bench_merge.cpp)
target_link_libraries(bench_merge PRIVATE Tramlo::model SQLite::SQLite3 benchmark::benchmark
    tramlo_warnings)
