target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TForm.h ${CMAKE_CURRENT_LIST_DIR}/TForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowDefinition.h ${CMAKE_CURRENT_LIST_DIR}/WindowDefinition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormLoader.h ${CMAKE_CURRENT_LIST_DIR}/FormLoader.cpp
)
