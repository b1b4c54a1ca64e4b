add_executable(FormTest
  ${CMAKE_CURRENT_LIST_DIR}/TestForm1.h ${CMAKE_CURRENT_LIST_DIR}/ComponentErrorOf.h
  ${CMAKE_CURRENT_LIST_DIR}/WindowDefinitionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormLoaderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Form1DefinitionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFormTest.cpp
  $<TARGET_OBJECTS:voltrun_resources>
)
set_target_properties(FormTest PROPERTIES AUTOMOC ON)
target_link_libraries(FormTest PRIVATE platform gui_test_main Qt6::Test)
gtest_discover_tests(FormTest NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
