target_sources(recording PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DateTime.h
  ${CMAKE_CURRENT_LIST_DIR}/Utf8Text.h ${CMAKE_CURRENT_LIST_DIR}/Utf8Text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegionalSettings.h ${CMAKE_CURRENT_LIST_DIR}/RegionalSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DateTimeFormatter.h ${CMAKE_CURRENT_LIST_DIR}/DateTimeFormatter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Stamp.h ${CMAKE_CURRENT_LIST_DIR}/Stamp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ApplicationTitle.h ${CMAKE_CURRENT_LIST_DIR}/ApplicationTitle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordingLine.h ${CMAKE_CURRENT_LIST_DIR}/RecordingLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocaleKeys.h ${CMAKE_CURRENT_LIST_DIR}/LocaleKeys.cpp
)
