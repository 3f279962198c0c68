# The skinned UI framework: value parsers and markup, then real windows built from the skin.
orvane_test(framework_markup_tests SOURCES ${AREA_DIR}/markup_test.cpp)
# Embeds the installer's resources, so the built skin archive is read as the installer reads it.
orvane_test(framework_window_tests SOURCES ${AREA_DIR}/window_test.cpp ${CMAKE_BINARY_DIR}/res/resources.rc)
add_dependencies(framework_window_tests archives)
