# The status listener against the status service stand-in (staged and registered), in a prefix of its own: a
# case points the service's registration elsewhere for a moment.
daytide_test(core_kavrs_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/KavRsStateTest.cpp
    LIBS pelday_app kavrs_standin_ids
    OWN_PREFIX
    DEPENDS kavrs_standin)
target_link_libraries(core_kavrs_tests PRIVATE window_test_support)
# The wake-up timer's status body (pure code).
daytide_test(core_wakeup_status_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/WakeupTimerStatusTest.cpp LIBS pelday_app)
# The same status arithmetic and its tests built natively (clang, sanitizers).
daytide_native_test(core_wakeup_status_native_tests COMMAND wakeup_status_native_tests --gtest_color=no)
