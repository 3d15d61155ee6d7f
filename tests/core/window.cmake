# The main window's base, the browser start, the small dialogs, the application-list library and the window
# timer. They start the staged test browser, change installation values (the http handler, the
# application-list and tool paths) and move the foreground window, so they run in a prefix of their own.
daytide_test(core_window_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/OrvelWindowTest.cpp ${CMAKE_CURRENT_LIST_DIR}/OrvelWindowTest.rc
        ${CMAKE_CURRENT_LIST_DIR}/BrowserLauncherTest.cpp ${CMAKE_CURRENT_LIST_DIR}/WindowPartsTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SmallDialogsTest.cpp
    LIBS pelday_app
    OWN_PREFIX
    DEPENDS lang_icon)
target_link_libraries(core_window_tests PRIVATE window_test_support)
# The board's icon, drawn by the language libraries' build, as the test template's icon 128.
target_include_directories(core_window_tests PRIVATE ${CMAKE_BINARY_DIR}/core/lang)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/OrvelWindowTest.rc PROPERTIES
    OBJECT_DEPENDS ${CMAKE_BINARY_DIR}/core/lang/Daytide.ico)
