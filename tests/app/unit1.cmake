add_executable(unit1_tests Unit1Test.cpp)
target_link_libraries(unit1_tests PRIVATE voltrun_app gui_test_main)
gtest_discover_tests(unit1_tests DISCOVERY_TIMEOUT 60)

add_executable(soak_tests SoakTest.cpp)
target_link_libraries(soak_tests PRIVATE voltrun_app gui_test_main)
gtest_discover_tests(soak_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
