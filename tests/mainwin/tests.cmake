# The main window: its rules as plain functions, then the real window built from the skin.
orvane_test(mainwin_logic_tests SOURCES ${AREA_DIR}/logic_test.cpp ${AREA_DIR}/flow_test.cpp ${AREA_DIR}/games_flow_test.cpp
            ${TESTS_DIR}/support/fake_main_frame_env.cpp)
# Embeds the installer's resources, so the window is built from the shipped skin archive. A session of
# its own: it reads its window back from the screen.
orvane_test(mainwin_window_tests SOURCES ${AREA_DIR}/window_test.cpp ${TESTS_DIR}/support/window_shots.cpp
            ${TESTS_DIR}/support/fake_main_frame_env.cpp
            ${CMAKE_BINARY_DIR}/res/resources.rc OWN_SESSION)
add_dependencies(mainwin_window_tests archives)
set_source_files_properties(${CMAKE_BINARY_DIR}/res/resources.rc PROPERTIES
  OBJECT_DEPENDS "${SKIN_ARCHIVE};${FONT_ARCHIVE};${RES_MANIFEST};${RES_ICON}")
