# Helpers that declare the suite's deliverables, stand-ins and tests.
#
# Staged layout (relative to the Wine prefix's drive_c), as an installer would lay it out.
set(DAYTIDE_APP_DIR "Program Files/Norvane Corporation/Pellux Daytide")
set(DAYTIDE_SYSTEM_DIR "windows/system32")
set(DAYTIDE_COMMON_DIR "ProgramData/Norvane Corporation/Pellux Daytide")
set(DAYTIDE_COMMON_MODULES_DIR "${DAYTIDE_COMMON_DIR}/Modules")

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501 WINVER=0x0501
    STRSAFE_NO_DEPRECATE)
# One include root, the top of the tree: `#include "base/XmlDoc.h"`; a header beside its includer is named bare.
# Only generated headers (IDL, resources) come from folders of the build tree, named by the targets that make them.
include_directories(${PROJECT_SOURCE_DIR})
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-cast-function-type>)
set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS "${CMAKE_SHARED_LINKER_FLAGS} -static -static-libgcc -static-libstdc++")
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 65001")
if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

# widl for the suite's IDL files: Wine's IDL headers for `import "oaidl.idl"`, Wine's own 32-bit type libraries
# for `importlib("stdole2.tlb")`.
find_program(DAYTIDE_WIDL i686-w64-mingw32-widl REQUIRED)
find_path(DAYTIDE_WIDL_INCLUDE oaidl.idl PATHS /usr/include/wine/wine/windows /usr/include/wine/windows
    NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(DAYTIDE_WIDL_TLB_DIR stdole2.tlb
    PATHS /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows /usr/lib32/wine/i386-windows
    NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# daytide_widl(<idl> <base> <tlb target> [<include dir> ...]): <base>.h, <base>_i.c and <base>.tlb in the current
# binary folder (widl writes one output per call), and a target that builds the type library, for a server that
# embeds it with windres (1 TYPELIB "<base>.tlb", this binary folder on the resource compiler's include path).
# The include dirs are searched for the IDL files that <idl> imports.
function(daytide_widl idl base tlb_target)
    set(out ${CMAKE_CURRENT_BINARY_DIR})
    set(flags -I${DAYTIDE_WIDL_INCLUDE} -L${DAYTIDE_WIDL_TLB_DIR})
    foreach(dir ${ARGN})
        list(APPEND flags -I${dir})
    endforeach()
    foreach(kind "h;.h" "u;_i.c" "t;.tlb")
        list(GET kind 0 switch)
        list(GET kind 1 suffix)
        add_custom_command(OUTPUT ${out}/${base}${suffix}
            COMMAND ${DAYTIDE_WIDL} ${flags} -${switch} -o ${out}/${base}${suffix} ${idl}
            DEPENDS ${idl} COMMENT "widl: ${base}${suffix}" VERBATIM)
    endforeach()
    add_custom_target(${tlb_target} DEPENDS ${out}/${base}.tlb)
endfunction()

set_property(GLOBAL PROPERTY DAYTIDE_COM_SERVERS "")
set_property(GLOBAL PROPERTY DAYTIDE_LOCAL_SERVERS "")
set_property(GLOBAL PROPERTY DAYTIDE_OWN_PREFIXES "")
# Test programs find the suite's own link-time DLLs (the UI library stand-in) through WINEPATH.
string(REPLACE "/" "\\" DAYTIDE_TEST_DLL_PATH "Z:${CMAKE_BINARY_DIR}/standins/plv")

# daytide_split_debug(<target>): the debug information of an installed binary goes to <file>.debug beside it, which
# the binary names (.gnu_debuglink) for a debugger. Wine reads every section of a PE image into memory, the debug
# ones too: left in, they would be most of the memory a running board holds.
# The check of the installed binaries (tests/deliverables) looks at every target named here.
set_property(GLOBAL PROPERTY DAYTIDE_SPLIT_TARGETS "")
function(daytide_split_debug target)
    set_property(GLOBAL APPEND PROPERTY DAYTIDE_SPLIT_TARGETS ${target})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
        COMMAND ${CMAKE_OBJCOPY} --strip-debug --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
            $<TARGET_FILE:${target}>
        VERBATIM)
endfunction()

# daytide_program(<target> [GUI] [LOCAL_SERVER] [OUTPUT <file name>] DEST <dir> SOURCES ... LIBS ...)
# LOCAL_SERVER: a COM local server, registered with /RegServer when staged.
function(daytide_program target)
    cmake_parse_arguments(A "GUI;LOCAL_SERVER" "OUTPUT;DEST" "SOURCES;LIBS" ${ARGN})
    add_executable(${target} ${A_SOURCES})
    if(A_GUI)
        target_link_options(${target} PRIVATE -mwindows -municode)
    else()
        target_link_options(${target} PRIVATE -municode)
    endif()
    target_link_libraries(${target} PRIVATE ${A_LIBS})
    if(A_OUTPUT)
        set_target_properties(${target} PROPERTIES OUTPUT_NAME ${A_OUTPUT} SUFFIX "")
    endif()
    if(A_DEST)
        install(TARGETS ${target} RUNTIME DESTINATION "${A_DEST}" ARCHIVE EXCLUDE_FROM_ALL)
        daytide_split_debug(${target})
    endif()
    if(A_LOCAL_SERVER)
        if(A_OUTPUT)
            set(file ${A_OUTPUT})
        else()
            set(file ${target}.exe)
        endif()
        set_property(GLOBAL APPEND PROPERTY DAYTIDE_LOCAL_SERVERS "${A_DEST}/${file}")
    endif()
endfunction()

# daytide_dll(<target> [COM] [RESOURCE_ONLY] [OUTPUT <file name>] [DEF <file>] DEST <dir> SOURCES ... LIBS ...)
# COM servers are registered with regsvr32 when staged.
function(daytide_dll target)
    cmake_parse_arguments(A "COM;RESOURCE_ONLY" "OUTPUT;DEF;DEST" "SOURCES;LIBS" ${ARGN})
    add_library(${target} SHARED ${A_SOURCES} ${A_DEF})
    set_target_properties(${target} PROPERTIES PREFIX "")
    if(A_OUTPUT)
        set_target_properties(${target} PROPERTIES OUTPUT_NAME ${A_OUTPUT} SUFFIX "")
    endif()
    if(A_RESOURCE_ONLY)
        set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
        target_link_options(${target} PRIVATE -nostdlib -s -Wl,-e,0 -Wl,--no-insert-timestamp)
    endif()
    target_link_libraries(${target} PRIVATE ${A_LIBS})
    if(A_DEST)
        install(TARGETS ${target} RUNTIME DESTINATION "${A_DEST}" LIBRARY DESTINATION "${A_DEST}"
            ARCHIVE EXCLUDE_FROM_ALL)
        if(NOT A_RESOURCE_ONLY)
            daytide_split_debug(${target})
        endif()
    endif()
    if(A_COM)
        if(A_OUTPUT)
            set(file ${A_OUTPUT})
        else()
            set(file ${target}.dll)
        endif()
        set_property(GLOBAL APPEND PROPERTY DAYTIDE_COM_SERVERS "${A_DEST}/${file}")
    endif()
endfunction()

# daytide_test(<name> SOURCES ... LIBS ... [OWN_PREFIX] [LOCKS ...] [DEPENDS ...])
# One CTest test per executable, run through Wine in the project's prefix.
# OWN_PREFIX: the test runs in a staged prefix of its own (build/wine-<name>, made by tools/test.sh), so
# that its user data, registry, single-instance event and wine server are its alone.
# LOCKS name shared state (the user's data folders, the single-instance event) that tests must not race on.
function(daytide_test name)
    cmake_parse_arguments(A "OWN_PREFIX" "TIMEOUT" "SOURCES;LIBS;LOCKS;DEPENDS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_options(${name} PRIVATE -municode)
    target_link_libraries(${name} PRIVATE testsupport ${A_LIBS} gtest)
    if(A_DEPENDS)
        add_dependencies(${name} ${A_DEPENDS})
    endif()
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set(winedir ${CMAKE_BINARY_DIR}/wine)
    if(A_OWN_PREFIX)
        set(winedir ${CMAKE_BINARY_DIR}/wine-${name})
        set_property(GLOBAL APPEND PROPERTY DAYTIDE_OWN_PREFIXES "wine-${name}")
    endif()
    set(env "WINEPREFIX=${winedir}/prefix" "WINEARCH=win32" "WINEDEBUG=-all"
        "WINEDLLOVERRIDES=mscoree,mshtml=" "DISPLAY=" "WINEPATH=${DAYTIDE_TEST_DLL_PATH}")
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 240)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${A_TIMEOUT})
    if(A_LOCKS)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${A_LOCKS}")
    endif()
endfunction()

# The one native build of the portable folders (cmake/native, clang with the sanitizers: their tests again, fuzz
# targets, native benchmarks) lies in build/native; tests name its programs there. daytide_native_args(...) adds
# CMake arguments for it (lists inside them separated by "|"); daytide_native_build() declares it, once, after
# every folder has added its arguments. It runs one ninja, with the cross build's CMAKE_BUILD_PARALLEL_LEVEL.
set(DAYTIDE_NATIVE_DIR ${CMAKE_BINARY_DIR}/native)
set_property(GLOBAL PROPERTY DAYTIDE_NATIVE_ARGS "")
function(daytide_native_args)
    set_property(GLOBAL APPEND PROPERTY DAYTIDE_NATIVE_ARGS ${ARGN})
endfunction()
function(daytide_native_build)
    include(ExternalProject)
    get_property(args GLOBAL PROPERTY DAYTIDE_NATIVE_ARGS)
    ExternalProject_Add(daytide_native
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/native
        BINARY_DIR ${DAYTIDE_NATIVE_DIR}
        CMAKE_GENERATOR Ninja
        LIST_SEPARATOR |
        CMAKE_ARGS -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo ${args}
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
        BUILD_ALWAYS ON
        INSTALL_COMMAND "")
endfunction()

# daytide_native_test(<name> COMMAND <program in build/native> [args...]): a CTest test of the native build.
function(daytide_native_test name)
    cmake_parse_arguments(A "" "" "COMMAND" ${ARGN})
    list(POP_FRONT A_COMMAND program)
    add_test(NAME ${name} COMMAND ${DAYTIDE_NATIVE_DIR}/${program} ${A_COMMAND})
    set_tests_properties(${name} PROPERTIES TIMEOUT 120 WORKING_DIRECTORY ${DAYTIDE_NATIVE_DIR})
endfunction()

# Writes the lists of COM servers (DLLs, local servers) that staging registers and of the tests' own prefixes.
function(daytide_write_stage_manifest)
    get_property(servers GLOBAL PROPERTY DAYTIDE_COM_SERVERS)
    string(REPLACE ";" "\n" text "${servers}")
    file(WRITE ${CMAKE_BINARY_DIR}/stage-com-servers.txt "${text}\n")
    get_property(servers GLOBAL PROPERTY DAYTIDE_LOCAL_SERVERS)
    string(REPLACE ";" "\n" text "${servers}")
    file(WRITE ${CMAKE_BINARY_DIR}/stage-local-servers.txt "${text}\n")
    get_property(prefixes GLOBAL PROPERTY DAYTIDE_OWN_PREFIXES)
    string(REPLACE ";" "\n" text "${prefixes}")
    file(WRITE ${CMAKE_BINARY_DIR}/stage-prefixes.txt "${text}\n")
endfunction()
