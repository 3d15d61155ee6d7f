# Language selection and the language resource libraries.
# Reads the staged libraries.
daytide_test(core_langlib_tests SOURCES LanguageLibrariesTest.cpp DEPENDS ${DAYTIDE_LANGUAGE_TARGETS})
