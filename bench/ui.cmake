# The post list: first paint and scrolling of a long feed against a short one, offscreen.
add_executable(bench_post_list ${CMAKE_CURRENT_SOURCE_DIR}/bench_post_list.cpp)
target_link_libraries(bench_post_list PRIVATE Tramlo::ui benchmark::benchmark tramlo_warnings)
