# The skinned UI framework: value parsers and markup, then real windows built from the skin.
orvane_test(framework_markup_tests SOURCES ${AREA_DIR}/markup_test.cpp)
# Embeds the installer's resources, so the built skin archive is read as the installer reads it.
orvane_test(framework_window_tests SOURCES ${AREA_DIR}/window_test.cpp ${CMAKE_BINARY_DIR}/res/resources.rc)
add_dependencies(framework_window_tests archives)
# Source properties are per folder: rebuild the embedded resources here too when the archives change.
set_source_files_properties(${CMAKE_BINARY_DIR}/res/resources.rc PROPERTIES
  OBJECT_DEPENDS "${SKIN_ARCHIVE};${FONT_ARCHIVE};${RES_MANIFEST};${RES_ICON}")
