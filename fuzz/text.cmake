# The two text rules of the parser: reading a date and turning description HTML into text.
tramlo_add_fuzzer(fuzz_date SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_date.cpp LIBS Tramlo::parsing)
tramlo_add_fuzzer(fuzz_description
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_description.cpp
    LIBS Tramlo::parsing)
