# The feed parser over arbitrary bytes: the XML event source, its repair pass and the parser.
tramlo_add_fuzzer(fuzz_parser
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_parser.cpp
    LIBS Tramlo::parsing)
