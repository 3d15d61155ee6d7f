# Language selection, the language resource libraries and the XML helper.
daytide_test(core_xmldoc_tests SOURCES XmlDocTest.cpp LIBS pelday_core)
# Reads the staged libraries.
daytide_test(core_langlib_tests SOURCES LanguageLibrariesTest.cpp DEPENDS ${DAYTIDE_LANGUAGE_TARGETS})
