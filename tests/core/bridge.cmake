daytide_test(core_bridge_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModuleTimerTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PostedRecordsTest.cpp
    LIBS pelday_core)
