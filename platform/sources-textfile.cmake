target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IoResult.h ${CMAKE_CURRENT_LIST_DIR}/IoResult.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordingFile.h ${CMAKE_CURRENT_LIST_DIR}/RecordingFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordingPath.h ${CMAKE_CURRENT_LIST_DIR}/RecordingPath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SysCalls.h ${CMAKE_CURRENT_LIST_DIR}/SysCalls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextFile.h ${CMAKE_CURRENT_LIST_DIR}/TextFile.cpp
)
