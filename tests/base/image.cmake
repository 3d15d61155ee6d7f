# The JPEG resize of the photo copies and the album art, on pictures made by the test.
daytide_test(base_image_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageResizeTest.cpp
    LIBS pelday_base)
