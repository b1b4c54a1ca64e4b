foreach(component IN ITEMS TLabel TMemo TButton TTimer)
  add_executable(${component}Test ${CMAKE_CURRENT_LIST_DIR}/${component}Test.cpp)
  target_link_libraries(${component}Test PRIVATE platform gui_test_main Qt6::Test)
endforeach()
foreach(component IN ITEMS TLabel TMemo TButton)
  gtest_discover_tests(${component}Test NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
endforeach()
# The timer tests check when ticks land; on a loaded machine they would
# measure the load instead, so they run alone.
gtest_discover_tests(TTimerTest NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES RUN_SERIAL TRUE)
