# The reading pane.
tramlo_add_qt_test(test_ui_reader
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_reader.cpp ${CMAKE_CURRENT_LIST_DIR}/OpenedURLs.h
    LIBS Tramlo::ui Tramlo::test_support QCoro6::Core
    LABELS ui)
