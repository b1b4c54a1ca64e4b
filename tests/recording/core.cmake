add_executable(recording_tests
  ${CMAKE_CURRENT_LIST_DIR}/DateTimeFormatterTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegionalSettingsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StampTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ApplicationTitleTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Utf8TextTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordingLineTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocaleKeysTest.cpp
)
target_link_libraries(recording_tests PRIVATE recording GTest::gtest_main)
gtest_discover_tests(recording_tests NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
