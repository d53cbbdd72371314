# kavo_library(name SOURCES ... DEPS ...): a static library for one subsystem folder.
function(kavo_library name)
  cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${K_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${K_DEPS})
endfunction()

# kavo_test(name LABEL label SOURCES ... DEPS ...): a GoogleTest executable run by CTest.
function(kavo_test name)
  cmake_parse_arguments(K "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${K_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${K_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${K_LABEL}" TIMEOUT 600
    ENVIRONMENT "KAVO_SOURCE_DIR=${CMAKE_SOURCE_DIR};KAVO_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
