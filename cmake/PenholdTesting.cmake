include_guard(GLOBAL)

# penhold_add_test(NAME <name> SOURCES <files...> [LIBRARIES <targets...>])
#
# One executable = one CTest test: under Wine every process start costs a Wine launch, so
# per-case discovery is not worth it. Each test runs in its own folder so tests that write
# fixed relative names (Runtime.log, ...) cannot collide when CTest runs them in parallel.
function(penhold_add_test)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "SOURCES;LIBRARIES")
    if(NOT arg_NAME)
        message(FATAL_ERROR "penhold_add_test: NAME is required")
    endif()
    if(NOT arg_SOURCES)
        message(FATAL_ERROR "penhold_add_test(${arg_NAME}): SOURCES is required")
    endif()
    if(arg_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "penhold_add_test(${arg_NAME}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()

    add_executable(${arg_NAME} ${arg_SOURCES})
    target_link_libraries(${arg_NAME} PRIVATE ${arg_LIBRARIES} GTest::gtest_main penhold_warnings)

    # Emptied on every configure so a stale log from an earlier run cannot satisfy a test.
    set(workdir ${CMAKE_BINARY_DIR}/test-work/${arg_NAME})
    file(REMOVE_RECURSE ${workdir})
    file(MAKE_DIRECTORY ${workdir})

    # CMake prepends CROSSCOMPILING_EMULATOR (the Wine wrapper) when the command is a target.
    add_test(NAME ${arg_NAME} COMMAND ${arg_NAME})
    set_tests_properties(${arg_NAME} PROPERTIES
        TIMEOUT 300
        WORKING_DIRECTORY ${workdir})
endfunction()
