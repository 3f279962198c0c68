# Language resources: the table loader and lookups, string bundles, and the shipped texts of every
# language as packed into the skin archive (the installer's resources are embedded to read it).
orvane_test(lang_tests SOURCES
  ${AREA_DIR}/language_table_test.cpp
  ${AREA_DIR}/load_language_test.cpp
  ${AREA_DIR}/shipped_texts_test.cpp
  ${CMAKE_BINARY_DIR}/res/resources.rc)
add_dependencies(lang_tests archives)
# Source properties are per folder: recompile the embedded resources here too when an archive changes.
set_source_files_properties(${CMAKE_BINARY_DIR}/res/resources.rc PROPERTIES
  OBJECT_DEPENDS "${SKIN_ARCHIVE};${FONT_ARCHIVE};${RES_MANIFEST};${RES_ICON}")
