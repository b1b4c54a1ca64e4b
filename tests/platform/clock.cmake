add_executable(platform_clock_tests
  ${CMAKE_CURRENT_LIST_DIR}/SystemClockTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocaleSettingsReaderTest.cpp
)
target_link_libraries(platform_clock_tests PRIVATE platform GTest::gtest_main)
gtest_discover_tests(platform_clock_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
