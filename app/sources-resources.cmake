# The window definition and the icons. Kept apart as objects, not archived
# into voltrun_app, so that every program linking voltrun_app gets them:
# nothing refers to a resource's registration, and a linker would drop it
# from an archive.
add_library(voltrun_resources OBJECT ${CMAKE_CURRENT_LIST_DIR}/voltrun.qrc)
set_target_properties(voltrun_resources PROPERTIES AUTORCC ON)
target_link_libraries(voltrun_resources PRIVATE Qt6::Core)
target_sources(voltrun_app INTERFACE $<TARGET_OBJECTS:voltrun_resources>)
