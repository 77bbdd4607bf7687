# The reader's morning: the All Unread and Starred views, stars, Next Unread, folders and a
# feed's own title, in the real window against a store in a temporary folder.
tramlo_add_qt_test(test_ui_triage
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_triage.cpp ${CMAKE_CURRENT_LIST_DIR}/tst_window_support.h
    LIBS Tramlo::ui Tramlo::test_support
    LABELS ui)
