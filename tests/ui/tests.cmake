# The dialog boxes: real windows built from the skin archive, buttons, events and results, screenshots.
orvane_test(ui_box_tests SOURCES ${AREA_DIR}/box_test.cpp ${TESTS_DIR}/support/window_shots.cpp
            ${CMAKE_BINARY_DIR}/res/resources.rc)
add_dependencies(ui_box_tests archives)
set_source_files_properties(${CMAKE_BINARY_DIR}/res/resources.rc PROPERTIES
  OBJECT_DEPENDS "${SKIN_ARCHIVE};${FONT_ARCHIVE};${RES_MANIFEST};${RES_ICON}")
# Without a window manager on the test display, Wine waits two seconds whenever a managed window is
# hidden; the boxes hide before they close. Their windows are left unmanaged for this executable only.
add_test(NAME ui_box_tests_unmanaged COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-exec reg add
         "HKCU\\Software\\Wine\\AppDefaults\\ui_box_tests.exe\\X11 Driver" /v Managed /d N /f)
set_tests_properties(ui_box_tests_unmanaged PROPERTIES FIXTURES_SETUP ui_unmanaged)
set_tests_properties(ui_box_tests PROPERTIES FIXTURES_REQUIRED ui_unmanaged)
