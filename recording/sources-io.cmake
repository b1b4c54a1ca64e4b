target_sources(recording PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IoErrorTable.h ${CMAKE_CURRENT_LIST_DIR}/IoErrorTable.cpp
)
