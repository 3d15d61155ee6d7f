# Unique file names and the file-type list; one case reads the staged list. The contention case starts
# the executable a second time as its helper.
#
# Run as a script (cmake -DDIR=... -DSTAMP=... -P filename.cmake) this file fills DIR with every name the
# search can give for ".mp3", "PI0.mp3" to "PIFFFF.mp3". The build makes that folder on the build machine:
# under Wine each new name costs a scan of the folder, so 65536 would take minutes.
if(CMAKE_SCRIPT_MODE_FILE)
    if(NOT DIR OR NOT STAMP)
        message(FATAL_ERROR "DIR and STAMP must be given")
    endif()
    file(REMOVE_RECURSE "${DIR}")
    file(MAKE_DIRECTORY "${DIR}")
    set(digits 0 1 2 3 4 5 6 7 8 9 A B C D E F)
    set(leading 1 2 3 4 5 6 7 8 9 A B C D E F)
    set(names "${DIR}/PI0.mp3")
    foreach(a ${leading})
        list(APPEND names "${DIR}/PI${a}.mp3")
        foreach(b ${digits})
            list(APPEND names "${DIR}/PI${a}${b}.mp3")
            foreach(c ${digits})
                list(APPEND names "${DIR}/PI${a}${b}${c}.mp3")
                set(row "")
                foreach(d ${digits})
                    list(APPEND row "${DIR}/PI${a}${b}${c}${d}.mp3")
                endforeach()
                file(TOUCH ${row})
            endforeach()
        endforeach()
    endforeach()
    file(TOUCH ${names})
    file(TOUCH "${STAMP}")
    return()
endif()

daytide_test(base_filename_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/FileNameTest.cpp LIBS pelday_base)

# The folder where every name is taken lies beside the test executable.
set(taken_dir ${CMAKE_CURRENT_BINARY_DIR}/filename-all-taken)
add_custom_command(OUTPUT ${taken_dir}.stamp
    COMMAND ${CMAKE_COMMAND} -DDIR=${taken_dir} -DSTAMP=${taken_dir}.stamp -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ${CMAKE_CURRENT_LIST_FILE})
add_custom_target(base_filename_tests_taken DEPENDS ${taken_dir}.stamp)
add_dependencies(base_filename_tests base_filename_tests_taken)
