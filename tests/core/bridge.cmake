# The movie bridge's parts; the main-window cases host the registered player stand-in (staged before the tests).
# The main window's music module loads the library and leaves the music status at its end.
daytide_test(core_bridge_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModuleTimerTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/FlashManagerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FlashManagerTest.rc
    LIBS pelday_app
    LOCKS music_status)
daytide_test(core_datafile_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/DataFileCommandsTest.cpp LIBS pelday_app
    LOCKS modules_data)
# Keys, media keys and the remote control on the main window; the application-list library is named in the
# installation values, so they run in a prefix of their own.
daytide_test(core_keys_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/KeysAndRemoteTest.cpp ${CMAKE_CURRENT_LIST_DIR}/KeysAndRemoteTest.rc
    LIBS pelday_app
    OWN_PREFIX)
target_link_libraries(core_keys_tests PRIVATE window_test_support)
