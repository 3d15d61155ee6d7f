# The settings program's change files, as bytes and on disk.
daytide_test(base_changes_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/changes/ChangeListsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/changes/ChangeFilesTest.cpp
    LIBS setting_changes pelday_base)
