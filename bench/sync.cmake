# The feed manager refreshing 200 feeds against bare downloads of the same documents; the memory
# of a refresh of one large feed. Serves the feeds from the tests' loopback server.
if(TARGET Tramlo::test_support)
    add_executable(bench_sync ${CMAKE_CURRENT_LIST_DIR}/bench_sync.cpp)
    target_link_libraries(bench_sync PRIVATE Tramlo::sync Tramlo::test_support QCoro6::Network
        benchmark::benchmark tramlo_warnings)
endif()
