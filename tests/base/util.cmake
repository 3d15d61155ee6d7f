# Data folders, registry, file, text, system and time-zone helpers; path containment and the named-mutex guard.
# The Flash Player check asks the staged Flash control stand-in. A prefix of its own: the foreground case needs a
# desktop where no other test's window takes the foreground meanwhile.
daytide_test(base_util_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DataFoldersTest.cpp ${CMAKE_CURRENT_LIST_DIR}/RegistryUtilTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/FileUtilTest.cpp ${CMAKE_CURRENT_LIST_DIR}/TextEscapeTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SystemUtilTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ZoneTimeTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/PathInsideFolderTest.cpp ${CMAKE_CURRENT_LIST_DIR}/NamedMutexGuardTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TextCompareTest.cpp
    LIBS pelday_base
    DEPENDS flash_standin
    OWN_PREFIX)
daytide_test(base_xmldoc_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/XmlDocTest.cpp LIBS pelday_base)
