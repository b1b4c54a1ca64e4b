add_library(textfile_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ScratchDir.h ${CMAKE_CURRENT_LIST_DIR}/ScratchDir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordingTick.h ${CMAKE_CURRENT_LIST_DIR}/RecordingTick.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WriterLine.h ${CMAKE_CURRENT_LIST_DIR}/WriterLine.cpp
)
target_include_directories(textfile_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(textfile_test_support PUBLIC platform)

add_executable(recording_writer ${CMAKE_CURRENT_LIST_DIR}/recording_writer.cpp)
target_link_libraries(recording_writer PRIVATE textfile_test_support)

foreach(suite IN ITEMS IoErrorTable RecordingPath TextFile TextFileFault TextFileDisk TextFileCrash)
  add_executable(${suite}Test ${CMAKE_CURRENT_LIST_DIR}/${suite}Test.cpp)
  target_link_libraries(${suite}Test PRIVATE textfile_test_support GTest::gtest_main)
  gtest_discover_tests(${suite}Test NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)
endforeach()
target_compile_definitions(TextFileCrashTest PRIVATE RECORDING_WRITER="$<TARGET_FILE:recording_writer>")
add_dependencies(TextFileCrashTest recording_writer)
