# Each hostile document's parse time and peak memory beside a plain document of the same size
# (feeds, pages, subscription lists, icons), each parse in a child process of its own so that its
# peak is its own. A timed program.
add_executable(bench_hostile ${CMAKE_CURRENT_LIST_DIR}/bench_hostile.cpp)
target_include_directories(bench_hostile PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_hostile PRIVATE Tramlo::parsing Tramlo::sync tramlo_warnings)
