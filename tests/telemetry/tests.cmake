# Telemetry: report and analytics formats, the reporter, the analytics client and the event table.
orvane_test(telemetry_tests SOURCES ${AREA_DIR}/format_test.cpp ${AREA_DIR}/reporter_test.cpp
            ${AREA_DIR}/analytics_test.cpp ${AREA_DIR}/collector_test.cpp ${AREA_DIR}/report_events_test.cpp
            ${MAKER_SERVER_CORE} ${TESTS_DIR}/support/curl_environment.cpp)
# Deletes and reads the analytics id (HKCU\Software\dada), which a running installer writes.
set_tests_properties(telemetry_tests PROPERTIES RESOURCE_LOCK installer_session)
# Starts the real installer against loopback servers on the local profile's fixed ports; like every
# test that starts the installer, it holds the fixed-port lock.
orvane_test(telemetry_process_tests SOURCES ${AREA_DIR}/installer_telemetry_test.cpp
            ${MAKER_SERVER_CORE} ${TESTS_DIR}/support/installer_process.cpp)
add_dependencies(telemetry_process_tests OrvaneInstaller)
set_tests_properties(telemetry_process_tests PROPERTIES RESOURCE_LOCK "maker_ports;installer_session")
