# The installed program: file tree, desktop entry, and the Debian package.
set(packaging_tests ${CMAKE_CURRENT_SOURCE_DIR}/packaging)

add_test(NAME packaging.desktop_entry
  COMMAND desktop-file-validate ${PROJECT_SOURCE_DIR}/packaging/voltrun.desktop)

add_test(NAME packaging.install_tree COMMAND ${packaging_tests}/install_tree.sh ${PROJECT_BINARY_DIR})

add_executable(close_window ${packaging_tests}/CloseWindow.cpp ${CMAKE_CURRENT_SOURCE_DIR}/XWindow.cpp)
target_include_directories(close_window PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(close_window PRIVATE Qt6::Gui xcb)

add_test(NAME packaging.deb_install
  COMMAND ${packaging_tests}/deb_install.sh ${PROJECT_BINARY_DIR} $<TARGET_FILE:close_window>
          ${CMAKE_CURRENT_SOURCE_DIR}/with_xvfb.sh)
set_tests_properties(packaging.deb_install PROPERTIES SKIP_RETURN_CODE 77 RUN_SERIAL TRUE TIMEOUT 600)
