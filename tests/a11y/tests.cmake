# Accessibility: the real main window and boxes read through the client side of Active
# Accessibility (oleacc), in three languages. Embeds the installer's resources for the skin.
# In a Wine session of its own: the focus tests need the foreground window, which the windows of
# tests running beside it on a shared display can take.
orvane_test(a11y_probe_tests SOURCES ${AREA_DIR}/probe_test.cpp ${AREA_DIR}/acc_client.cpp
            ${CMAKE_BINARY_DIR}/res/resources.rc OWN_SESSION)
target_link_libraries(a11y_probe_tests PRIVATE oleacc)
add_dependencies(a11y_probe_tests archives)
set_source_files_properties(${CMAKE_BINARY_DIR}/res/resources.rc PROPERTIES
  OBJECT_DEPENDS "${SKIN_ARCHIVE};${FONT_ARCHIVE};${RES_MANIFEST};${RES_ICON}")
# The same client against another process's window (the end-to-end test reads the installer's
# tree and presses its controls with it).
add_executable(a11y_probe ${AREA_DIR}/a11y_probe.cpp ${AREA_DIR}/acc_client.cpp)
target_include_directories(a11y_probe PRIVATE ${TESTS_DIR})
target_compile_options(a11y_probe PRIVATE ${WARN_FLAGS})
target_link_options(a11y_probe PRIVATE ${STATIC_LINK})
target_link_libraries(a11y_probe PRIVATE oleacc ole32 oleaut32 uuid)
