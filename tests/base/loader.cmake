# The component loader. Its tests create from two small DLLs built here, which land beside the test program (the
# folder the loader reads from).
daytide_dll(loader_test_server OUTPUT LoaderTestServer.dll DEF ${CMAKE_CURRENT_LIST_DIR}/LoaderTestServer.def
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoaderTestServer.cpp LIBS kavcs_contract framework)
daytide_dll(loader_no_factory OUTPUT LoaderNoFactory.dll SOURCES ${CMAKE_CURRENT_LIST_DIR}/LoaderNoFactory.cpp)
daytide_test(base_loader_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ComponentLoaderTest.cpp
    LIBS kavcs_contract pelday_base framework ole32 oleaut32 uuid
    DEPENDS loader_test_server loader_no_factory)
