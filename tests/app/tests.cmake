# The session object in-process: its one model, the main window observing it, the ordered shutdown.
orvane_test(app_session_tests SOURCES ${AREA_DIR}/session_test.cpp ${CMAKE_BINARY_DIR}/res/resources.rc)
add_dependencies(app_session_tests archives)
# Hosts the session's main window ("cmainframe") and runs the model's running-emulator check.
set_tests_properties(app_session_tests PROPERTIES RESOURCE_LOCK "installer_session")
