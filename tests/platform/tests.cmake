# Processes, files, drives, shortcuts and the registry, on the real system under Wine.
orvane_test(platform_tests SOURCES ${AREA_DIR}/process_test.cpp ${AREA_DIR}/disk_test.cpp ${AREA_DIR}/folder_security_test.cpp
            ${AREA_DIR}/reg_key_test.cpp)
# The process tests start the fixture program from the same folder.
# The version resource test reads the emulator stand-in.
add_dependencies(platform_tests orvane_child fake_emulator fake_emulator_current)
