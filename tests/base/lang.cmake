# Language selection and the language resource libraries' loading.
# The selection looks for the libraries beside the running program: the build puts all but the Russian
# one beside the test, whose absence the failure case needs. The test carries the program's own string
# tables, whose built-in texts the selection falls back on. The staged all-users data.xml is changed for
# a moment, hence the lock.
daytide_test(base_lang_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/UILanguageTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ResourceDllTest.cpp
        ${PROJECT_SOURCE_DIR}/core/Pelday.rc
    LIBS pelday_base
    DEPENDS ${DAYTIDE_LANGUAGE_TARGETS} LOCKS modules_data)
set(copies "")
foreach(t ${DAYTIDE_LANGUAGE_TARGETS})
    get_target_property(file ${t} OUTPUT_NAME)
    if(NOT t STREQUAL "lang_rus")
        add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${file}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${t}> ${CMAKE_CURRENT_BINARY_DIR}/${file}
            DEPENDS ${t} $<TARGET_FILE:${t}>)
        list(APPEND copies ${CMAKE_CURRENT_BINARY_DIR}/${file})
    endif()
endforeach()
add_custom_target(base_lang_tests_libraries DEPENDS ${copies})
add_dependencies(base_lang_tests base_lang_tests_libraries)
