# The process helpers (starts, deferred deletes) and the records a window posts to itself.
daytide_test(base_process_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProcessUtilTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PostedRecordsTest.cpp
    LIBS pelday_base)
