# Telemetry: report and analytics formats, the reporter and the analytics client.
orvane_test(telemetry_tests SOURCES ${AREA_DIR}/format_test.cpp ${AREA_DIR}/reporter_test.cpp
            ${AREA_DIR}/analytics_test.cpp ${AREA_DIR}/collector_test.cpp ${MAKER_SERVER_CORE}
            ${TESTS_DIR}/support/curl_environment.cpp)
