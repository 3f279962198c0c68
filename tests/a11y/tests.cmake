# Accessibility: the real main window and boxes read through the client side of Active
# Accessibility (oleacc), in three languages. Embeds the installer's resources for the skin.
orvane_test(a11y_probe_tests SOURCES ${AREA_DIR}/probe_test.cpp ${AREA_DIR}/acc_client.cpp
            ${CMAKE_BINARY_DIR}/res/resources.rc)
target_link_libraries(a11y_probe_tests PRIVATE oleacc)
add_dependencies(a11y_probe_tests archives)
set_source_files_properties(${CMAKE_BINARY_DIR}/res/resources.rc PROPERTIES
  OBJECT_DEPENDS "${SKIN_ARCHIVE};${FONT_ARCHIVE};${RES_MANIFEST};${RES_ICON}")
