target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SystemClock.h ${CMAKE_CURRENT_LIST_DIR}/SystemClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LocaleSettingsReader.h ${CMAKE_CURRENT_LIST_DIR}/LocaleSettingsReader.cpp
)
