# tramlo-parse as a process against sfeed on the same generated files: ms per document.
add_executable(bench_tool ${CMAKE_CURRENT_SOURCE_DIR}/bench_tool.cpp)
target_link_libraries(bench_tool PRIVATE Qt6::Core benchmark::benchmark tramlo_warnings)
target_compile_definitions(bench_tool PRIVATE TRAMLO_PARSE_TOOL="$<TARGET_FILE:tramlo-parse>")
add_dependencies(bench_tool tramlo-parse)
