# Date reading (and description text, the other per-entry text rule): ns per call.
add_executable(bench_dates ${CMAKE_CURRENT_SOURCE_DIR}/bench_dates.cpp)
target_link_libraries(bench_dates PRIVATE Tramlo::parsing benchmark::benchmark tramlo_warnings)
