# The whole feed parse against a bare libxml2 SAX pass over the same bytes: MB/s and items/s.
add_executable(bench_parse ${CMAKE_CURRENT_SOURCE_DIR}/bench_parse.cpp)
target_link_libraries(bench_parse PRIVATE
    Tramlo::parsing LibXml2::LibXml2 benchmark::benchmark tramlo_warnings)
