# One static library per module folder. A module names the modules and libraries it uses;
# each folder with a CMakeLists.txt under engine/ is picked up by engine/CMakeLists.txt.
function(vt_add_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    # A module whose sources have not been written yet still exists as a target.
    add_library(vorne_${name} INTERFACE)
    target_include_directories(vorne_${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(vorne_${name} INTERFACE ${M_DEPS})
    return()
  endif()
  add_library(vorne_${name} STATIC ${srcs})
  target_include_directories(vorne_${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(vorne_${name} PUBLIC ${M_DEPS} PRIVATE vt_warnings)
endfunction()

# One test program per tests/ folder, cases registered with ctest one by one.
function(vt_add_test name)
  cmake_parse_arguments(T "" "LABEL" "LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_link_libraries(test_${name} PRIVATE ${T_LIBS} vt_test_support GTest::gmock GTest::gtest_main vt_warnings)
  target_compile_definitions(test_${name} PRIVATE
    VT_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VT_BIN_DIR="${VT_BIN_DIR}")
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${T_LABEL}
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/tests" DISCOVERY_TIMEOUT 30)
endfunction()
