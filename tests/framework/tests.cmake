# The skinned UI framework: value parsers and markup, then real windows built from the skin.
orvane_test(framework_markup_tests SOURCES ${AREA_DIR}/markup_test.cpp)
# Embeds the installer's resources, so the built skin archive is read as the installer reads it. A
# session of its own: real input (SendInput, the pointer), the foreground window, WindowFromPoint.
orvane_test(framework_window_tests SOURCES ${AREA_DIR}/window_test.cpp ${CMAKE_BINARY_DIR}/res/resources.rc
            OWN_SESSION)
add_dependencies(framework_window_tests archives)
# Source properties are per folder: rebuild the embedded resources here too when the archives change.
set_source_files_properties(${CMAKE_BINARY_DIR}/res/resources.rc PROPERTIES
  OBJECT_DEPENDS "${SKIN_ARCHIVE};${FONT_ARCHIVE};${RES_MANIFEST};${RES_ICON}")
target_sources(framework_window_tests PRIVATE ${AREA_DIR}/ui_test_support.cpp ${TESTS_DIR}/support/window_shots.cpp
               ${AREA_DIR}/glyph_test.cpp ${AREA_DIR}/layout_test.cpp)

# The display's real DPI: once in the session's prefix (96), once in a session of its own at 144.
orvane_test(framework_dpi_tests SOURCES ${AREA_DIR}/dpi_test.cpp ${AREA_DIR}/ui_test_support.cpp
  ${TESTS_DIR}/support/window_shots.cpp
  ${CMAKE_BINARY_DIR}/res/resources.rc)
add_dependencies(framework_dpi_tests archives)
add_test(NAME framework_dpi_144_tests
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-dpi-exec 144 $<TARGET_FILE:framework_dpi_tests>)
set_tests_properties(framework_dpi_144_tests PROPERTIES TIMEOUT 300)
