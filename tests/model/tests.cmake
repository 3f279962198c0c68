# The installer model: identity, install path.
orvane_test(model_tests SOURCES ${AREA_DIR}/identity_test.cpp ${AREA_DIR}/model_test.cpp)
# The server documents as plain functions, with hostile inputs.
orvane_test(model_documents_tests SOURCES ${AREA_DIR}/documents_test.cpp ${AREA_DIR}/hostile_text_test.cpp)
# The version query and the package download against the maker server core (real transports, files).
orvane_test(model_download_tests SOURCES ${AREA_DIR}/download_test.cpp ${AREA_DIR}/package_stream_test.cpp
            ${MAKER_SERVER_CORE})
# Process level: the installer against the maker server core on the local profile's fixed ports.
orvane_test(model_process_tests SOURCES ${AREA_DIR}/installer_download_test.cpp ${MAKER_SERVER_CORE}
            ${TESTS_DIR}/support/installer_process.cpp)
add_dependencies(model_process_tests OrvaneInstaller)
set_tests_properties(model_process_tests PROPERTIES RESOURCE_LOCK maker_ports)
# Installing and running the emulator: the plain decisions, then the model with the fake_emulator
# fixture in temporary install folders.
orvane_test(install_steps_tests SOURCES ${AREA_DIR}/installer_steps_test.cpp)
# Embeds the installer's resources: the session's main window is built from the skin archive.
orvane_test(install_tests SOURCES ${AREA_DIR}/install_test.cpp ${MAKER_SERVER_CORE} ${CMAKE_BINARY_DIR}/res/resources.rc)
add_dependencies(install_tests fake_emulator orvane_child archives)
set_source_files_properties(${CMAKE_BINARY_DIR}/res/resources.rc PROPERTIES
  OBJECT_DEPENDS "${SKIN_ARCHIVE};${FONT_ARCHIVE};${RES_MANIFEST};${RES_ICON}")
# Process level: the installer with the fake_emulator fixture, from the set-up check and the download to
# the running emulator.
orvane_test(install_process_tests SOURCES ${AREA_DIR}/installer_run_test.cpp ${MAKER_SERVER_CORE}
            ${TESTS_DIR}/support/installer_process.cpp)
add_dependencies(install_process_tests OrvaneInstaller fake_emulator)
set_tests_properties(install_process_tests PROPERTIES RESOURCE_LOCK maker_ports)
# Process level: the fault matrix (docs/ARCHITECTURE.md), the installer against the maker server core's
# faults on the local profile's fixed ports, killed or closed and started again.
orvane_test(fault_matrix_tests SOURCES ${AREA_DIR}/fault_matrix_test.cpp ${MAKER_SERVER_CORE}
            ${TESTS_DIR}/support/installer_process.cpp)
add_dependencies(fault_matrix_tests OrvaneInstaller fake_emulator)
set_tests_properties(fault_matrix_tests PROPERTIES RESOURCE_LOCK maker_ports)
