# The reading pane: selection to paint for a typical post and for hostile sizes, the longest
# stall while it lays out, and memory over 100 posts read in turn (offscreen).
add_executable(bench_reading ${CMAKE_CURRENT_SOURCE_DIR}/bench_reading.cpp)
target_link_libraries(bench_reading PRIVATE Tramlo::ui tramlo_warnings)
