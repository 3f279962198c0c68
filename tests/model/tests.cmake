# The installer model: identity, install path.
orvane_test(model_tests SOURCES ${AREA_DIR}/identity_test.cpp ${AREA_DIR}/model_test.cpp)
