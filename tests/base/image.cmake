# The JPEG resize of the photo copies and the album art, on pictures made by the test, and the look at a
# picture's headers before the decoder.
daytide_test(base_image_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ImageResizeTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PictureCheckTest.cpp
    LIBS pelday_base)
# The header check natively (clang, sanitizers): its tests again, and a bounded fuzz run with a fixed seed.
daytide_native_test(base_picture_check_native_tests COMMAND picture_check_native_tests --gtest_color=no)
daytide_native_test(base_picture_check_fuzz COMMAND picture_check_fuzz -seed=1 -max_total_time=10 -max_len=4096
    -timeout=10 -rss_limit_mb=1024 -artifact_prefix=${DAYTIDE_NATIVE_DIR}/picture_check_fuzz-)
