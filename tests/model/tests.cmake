# The installer model: identity, install path, its observers.
orvane_test(model_tests SOURCES ${AREA_DIR}/identity_test.cpp ${AREA_DIR}/model_test.cpp ${AREA_DIR}/observer_test.cpp)
# The server documents as plain functions, with hostile inputs.
orvane_test(model_documents_tests SOURCES ${AREA_DIR}/documents_test.cpp ${AREA_DIR}/hostile_text_test.cpp)
# The version query and the package download against the maker server core (real transports, files).
orvane_test(model_download_tests SOURCES ${AREA_DIR}/download_test.cpp ${AREA_DIR}/package_stream_test.cpp
            ${MAKER_SERVER_CORE} ${TESTS_DIR}/support/signed_fixtures.cpp)
add_dependencies(model_download_tests fake_emulator)
# Process level: the installer against the maker server core on the local profile's fixed ports.
orvane_test(model_process_tests SOURCES ${AREA_DIR}/installer_download_test.cpp ${MAKER_SERVER_CORE}
            ${TESTS_DIR}/support/installer_process.cpp)
add_dependencies(model_process_tests OrvaneInstaller)
set_tests_properties(model_process_tests PROPERTIES RESOURCE_LOCK "maker_ports;installer_session")
# The checks before a program runs elevated: signature table, signer list, checksum, the held handle.
orvane_test(package_trust_tests SOURCES ${AREA_DIR}/package_trust_test.cpp ${TESTS_DIR}/support/signed_fixtures.cpp)
add_dependencies(package_trust_tests fake_emulator)
# Installing and running the emulator: the plain decisions, then the model with the fake_emulator
# fixture in temporary install folders.
orvane_test(install_steps_tests SOURCES ${AREA_DIR}/installer_steps_test.cpp)
# Embeds the installer's resources: the session's main window is built from the skin archive.
orvane_test(install_tests SOURCES ${AREA_DIR}/install_test.cpp ${MAKER_SERVER_CORE} ${CMAKE_BINARY_DIR}/res/resources.rc
            ${TESTS_DIR}/support/signed_fixtures.cpp)
add_dependencies(install_tests fake_emulator orvane_child archives)
# Hosts the session's main window and channel and runs the stand-in emulator; its model may reach the
# profile's hosts.
set_tests_properties(install_tests PROPERTIES RESOURCE_LOCK "maker_ports;installer_session")
set_source_files_properties(${CMAKE_BINARY_DIR}/res/resources.rc PROPERTIES
  OBJECT_DEPENDS "${SKIN_ARCHIVE};${FONT_ARCHIVE};${RES_MANIFEST};${RES_ICON}")
# Process level: the installer with the fake_emulator fixture, from the set-up check and the download to
# the running emulator.
orvane_test(install_process_tests SOURCES ${AREA_DIR}/installer_run_test.cpp ${MAKER_SERVER_CORE}
            ${TESTS_DIR}/support/installer_process.cpp)
add_dependencies(install_process_tests OrvaneInstaller fake_emulator)
set_tests_properties(install_process_tests PROPERTIES RESOURCE_LOCK "maker_ports;installer_session")
# The demo's staged fixture tree (signed stand-in packages), for the process-level download test.
set(DEMO_STAGE ${CMAKE_BINARY_DIR}/test-fixtures/demo)
file(GLOB_RECURSE DEMO_STAGE_INPUTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/maker_server/demo/*
     ${CMAKE_SOURCE_DIR}/tools/maker_server/demo_games/*)
add_custom_command(OUTPUT ${DEMO_STAGE}/.staged
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/maker_server/stage_demo.sh $<TARGET_FILE_DIR:fake_emulator> ${DEMO_STAGE}
  COMMAND ${CMAKE_COMMAND} -E touch ${DEMO_STAGE}/.staged
  DEPENDS fake_emulator ${CMAKE_SOURCE_DIR}/tools/maker_server/stage_demo.sh
          ${CMAKE_SOURCE_DIR}/scripts/sign-test-package.sh ${DEMO_STAGE_INPUTS}
  VERBATIM)
add_custom_target(demo_stage DEPENDS ${DEMO_STAGE}/.staged)
add_dependencies(model_process_tests demo_stage)
target_compile_definitions(model_process_tests PRIVATE ORVANE_DEMO_STAGE="${DEMO_STAGE}")
# Process level: the fault matrix (docs/ARCHITECTURE.md), the installer against the maker server core's
# faults on the local profile's fixed ports, killed or closed and started again.
orvane_test(fault_matrix_tests SOURCES ${AREA_DIR}/fault_matrix_test.cpp ${MAKER_SERVER_CORE}
            ${TESTS_DIR}/support/installer_process.cpp)
add_dependencies(fault_matrix_tests OrvaneInstaller fake_emulator)
# The trickle row alone waits out the 60 s rate window.
set_tests_properties(fault_matrix_tests PROPERTIES RESOURCE_LOCK "maker_ports;installer_session" TIMEOUT 600)
