daytide_test(core_startup_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/CmdLineAnlzrTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/OrvelAppTest.cpp
    LIBS pelday_app)
