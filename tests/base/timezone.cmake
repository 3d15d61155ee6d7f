# The world clock's time-zone list. The machine-block case writes the HKLM daylight setting for a moment.
daytide_test(base_timezone_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/TimeZoneListTest.cpp LIBS pelday_base
    LOCKS machine_time_zone)
