# The main window, its sidebar and the add-feed sheet, driven on the offscreen platform against a
# store in a temporary folder and a loopback HTTP server.
tramlo_add_qt_test(test_ui_window
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_window.cpp ${CMAKE_CURRENT_LIST_DIR}/tst_window_support.h
    LIBS Tramlo::ui Tramlo::test_support
    LABELS ui)
tramlo_add_qt_test(test_ui_add_feed_sheet
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_add_feed_sheet.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tst_window_support.h
    LIBS Tramlo::ui Tramlo::test_support
    LABELS ui)
# What a person does in the window beyond the basics: keys, menus, find, filters, the remembered
# layout, and titles too long to lay out whole.
tramlo_add_qt_test(test_ui_window_actions
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_window_actions.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tst_window_support.h ${CMAKE_CURRENT_LIST_DIR}/HangGuard.h
            ${CMAKE_CURRENT_LIST_DIR}/OpenedURLs.h
    LIBS Tramlo::ui Tramlo::test_support
    LABELS ui)
# The store's state in the window: unread dots and counts, feed states, the banners.
tramlo_add_qt_test(test_ui_window_state
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_window_state.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tst_window_support.h ${CMAKE_CURRENT_LIST_DIR}/OpenedURLs.h
    LIBS Tramlo::ui Tramlo::test_support
    LABELS ui)
# A feed's own texts turned against the window: passwords in addresses, direction overrides.
tramlo_add_qt_test(test_ui_window_hostile
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_window_hostile.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tst_window_support.h
    LIBS Tramlo::ui Tramlo::test_support
    LABELS ui)
