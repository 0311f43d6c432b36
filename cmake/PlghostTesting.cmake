# plg_test_folder(<folder> LABELS <label>... LIBS <lib>...): one GoogleTest binary from every
# source file of tests/<folder>, each test case registered with CTest under the given labels.
# The target tests_<label> builds every test binary of one label (the cross build builds only
# tests_unit). The time-out of a test case only guards against a hang: it holds for a loaded
# two-core machine running the tests in parallel. With PLGHOST_UNITY_TESTS a binary's sources are
# compiled eight to a unit, whatever CMAKE_UNITY_BUILD says of the libraries. In a sanitizer tree
# a binary's own sources compile without optimisation, so the test bodies, most of the tree's
# compile time, build in about 30 % less. The libraries keep the tree's level; an inline or
# template function that a test source instantiates too may link in its unoptimised copy.
include(GoogleTest)
function(plg_test_folder folder)
  cmake_parse_arguments(ARG "" "" "LABELS;LIBS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  set(_target test_${folder})
  string(REPLACE "/" "_" _target ${_target})
  add_executable(${_target} ${_sources})
  plg_plain_link(${_target})
  if(PLGHOST_SANITIZE)
    target_compile_options(${_target} PRIVATE -O0)
  endif()
  if(PLGHOST_UNITY_TESTS)
    set_target_properties(${_target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_link_libraries(${_target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${_target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
  foreach(_label IN LISTS ARG_LABELS)
    if(NOT TARGET tests_${_label})
      add_custom_target(tests_${_label})
    endif()
    add_dependencies(tests_${_label} ${_target})
  endforeach()
endfunction()
