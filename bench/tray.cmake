# A day in the tray: the built app idle with its window closed into the tray, and its memory over
# many refresh passes (bench/idle-tray.py runs it; this is the panel it shows its item to).
add_executable(bench_tray_watcher ${CMAKE_CURRENT_LIST_DIR}/tray_watcher.cpp
    ${PROJECT_SOURCE_DIR}/tests/app/DesktopStandIns.h)
target_include_directories(bench_tray_watcher PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_tray_watcher PRIVATE Qt6::DBus tramlo_warnings)
