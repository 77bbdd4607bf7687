# Subscription lists and icons: importing 1,000 feeds up to the stored rows, and the sidebar of
# 1,000 feeds with and without their icons (first paint, scrolling), offscreen.
add_executable(bench_opml ${CMAKE_CURRENT_LIST_DIR}/bench_opml.cpp)
target_link_libraries(bench_opml PRIVATE Tramlo::ui benchmark::benchmark tramlo_warnings)
