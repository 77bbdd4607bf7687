# The refresh engine's passes, unchanged feeds, stalls and an endless body, each beside its bare
# baseline in one run. Serves the feeds from the tests' loopback server.
if(TARGET Tramlo::test_support)
    add_executable(bench_refresh ${CMAKE_CURRENT_LIST_DIR}/bench_refresh.cpp)
    target_link_libraries(bench_refresh PRIVATE Tramlo::sync Tramlo::test_support
        QCoro6::Network tramlo_warnings)
endif()
