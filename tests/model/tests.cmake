# The installer model: identity, install path.
orvane_test(model_tests SOURCES ${AREA_DIR}/identity_test.cpp ${AREA_DIR}/model_test.cpp)
# Installing and running the emulator: the plain decisions, then the model with the fake_emulator
# fixture in temporary install folders.
orvane_test(install_steps_tests SOURCES ${AREA_DIR}/installer_steps_test.cpp)
orvane_test(install_tests SOURCES ${AREA_DIR}/install_test.cpp ${TESTS_DIR}/support/loopback_server.cpp)
add_dependencies(install_tests fake_emulator orvane_child)
