# Telemetry: report and analytics formats, the reporter and the analytics client.
orvane_test(telemetry_tests SOURCES ${AREA_DIR}/format_test.cpp)
