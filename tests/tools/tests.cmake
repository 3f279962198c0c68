# The local maker server's core, hosted in-process on free ports.
orvane_test(maker_server_tests SOURCES ${AREA_DIR}/maker_server_test.cpp ${MAKER_SERVER_CORE})
