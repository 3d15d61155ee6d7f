# The movie bridge's parts; the main-window cases host the registered player stand-in (staged before the tests).
daytide_test(core_bridge_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModuleTimerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PostedRecordsTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/FlashManagerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FlashManagerTest.rc
    LIBS pelday_app)
daytide_test(core_datafile_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/DataFileCommandsTest.cpp LIBS pelday_app
    LOCKS modules_data)
