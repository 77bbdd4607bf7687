# The post card and the post list.
tramlo_add_qt_test(test_ui_cards
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cards.cpp ${CMAKE_CURRENT_LIST_DIR}/OpenedURLs.h
    LIBS Tramlo::ui
    LABELS ui)
