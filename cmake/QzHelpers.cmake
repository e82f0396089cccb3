# qz_limit_exports(target version-script): only the names the script lists as global leave the shared
# library. A CTest test (<target>_exports) checks with nm that exactly those are exported.
function(qz_limit_exports target map_file)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${map_file})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map_file}" "LINKER:--no-undefined")
  add_test(NAME ${target}_exports
    COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DMAP=${map_file}
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckExports.cmake)
endfunction()

# qz_add_test(name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [ENVIRONMENT ...])
# One GoogleTest executable, registered with CTest as one test.
function(qz_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QZ_TEST_OUTPUT_DIR})
  target_compile_definitions(${name} PRIVATE QZ_OUTPUT_DIR="${QZ_OUTPUT_DIR}"
    QZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()
