# The real program on a real X server (a fresh Xvfb per test).
find_library(XCB_LIBRARY xcb REQUIRED)

add_executable(startup_failure_probe StartupFailureProbe.cpp)
target_link_libraries(startup_failure_probe PRIVATE voltrun_app)

add_executable(program_tests ProgramTest.cpp XWindow.h XWindow.cpp)
target_link_libraries(program_tests PRIVATE voltrun_app GTest::gtest ${XCB_LIBRARY})

set(program_test_environment
  "VOLTRUN_BINARY=$<TARGET_FILE:voltrun>"
  "STARTUP_FAILURE_PROBE=$<TARGET_FILE:startup_failure_probe>")
foreach(suite IN ITEMS Program BatteryRun)
  add_test(NAME ${suite}
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb.sh $<TARGET_FILE:program_tests> --gtest_filter=${suite}.*)
  set_tests_properties(${suite} PROPERTIES ENVIRONMENT "${program_test_environment}" TIMEOUT 180)
endforeach()
