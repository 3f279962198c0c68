# The installer model: identity, install path, its observers.
orvane_test(model_tests SOURCES ${AREA_DIR}/identity_test.cpp ${AREA_DIR}/model_test.cpp ${AREA_DIR}/observer_test.cpp)
# The server documents as plain functions, with hostile inputs.
orvane_test(model_documents_tests SOURCES ${AREA_DIR}/documents_test.cpp ${AREA_DIR}/hostile_text_test.cpp)
# The version query and the package download against the maker server core (real transports, files).
orvane_test(model_download_tests SOURCES ${AREA_DIR}/download_test.cpp ${AREA_DIR}/package_stream_test.cpp
            ${MAKER_SERVER_CORE} ${TESTS_DIR}/support/signed_fixtures.cpp)
add_dependencies(model_download_tests fake_emulator)
# Process level: the installer against the maker server core on free ports.
orvane_test(model_process_tests SOURCES ${AREA_DIR}/installer_download_test.cpp ${MAKER_SERVER_CORE}
            ${TESTS_DIR}/support/installer_process.cpp)
add_dependencies(model_process_tests OrvaneInstaller)
set_tests_properties(model_process_tests PROPERTIES RESOURCE_LOCK installer_session)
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
# Hosts the session's main window and channel and runs the stand-in emulator; its model's servers are
# moved to loopback ports nobody listens on.
set_tests_properties(install_tests PROPERTIES RESOURCE_LOCK installer_session)
set_source_files_properties(${CMAKE_BINARY_DIR}/res/resources.rc PROPERTIES
  OBJECT_DEPENDS "${SKIN_ARCHIVE};${FONT_ARCHIVE};${RES_MANIFEST};${RES_ICON}")
# Process level: the installer with the fake_emulator fixture, from the set-up check and the download to
# the running emulator.
orvane_test(install_process_tests SOURCES ${AREA_DIR}/installer_run_test.cpp ${MAKER_SERVER_CORE}
            ${TESTS_DIR}/support/installer_process.cpp)
add_dependencies(install_process_tests OrvaneInstaller fake_emulator)
set_tests_properties(install_process_tests PROPERTIES RESOURCE_LOCK installer_session)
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
# faults on free ports, killed or closed and started again. Four entries, so that they run beside each
# other and beside the rest. Three run in a Wine session of their own each (prefix, wineserver, display:
# nothing shared with other tests): the trickle row (Row13), which alone waits out the 60 s rate window,
# with short rows; the kill-and-resume rows; the other download and document rows. The fourth, every
# other row (the setup and game-package rows, and new rows), runs in the test session with its lock:
# those rows end the emulator and the setup by name and start the emulator through the desktop shell,
# and the game-package row once hung in its tear-down in a session of its own.
orvane_test(fault_matrix_tests SOURCES ${AREA_DIR}/fault_matrix_test.cpp ${MAKER_SERVER_CORE}
            ${TESTS_DIR}/support/installer_process.cpp NO_TEST)
add_dependencies(fault_matrix_tests OrvaneInstaller fake_emulator)
set(FAULT_MATRIX_A "Rows/FaultMatrix.*/Row13:Rows/FaultMatrix.*/Row5:Rows/FaultMatrix.*/Row10:Rows/FaultMatrix.*/Row9")
set(FAULT_MATRIX_B "Rows/FaultMatrix.*/Row0:Rows/FaultMatrix.*/Row1:Rows/FaultMatrix.*/Row2:Rows/FaultMatrix.*/Row4:Rows/FaultMatrix.*/Row12")
set(FAULT_MATRIX_C "Rows/FaultMatrix.*/Row3:Rows/FaultMatrix.*/Row8:Rows/FaultMatrix.*/Row11:Rows/FaultMatrix.*/Row15")
orvane_add_test(fault_matrix_tests_a fault_matrix_tests OWN_SESSION ARGS --gtest_filter=${FAULT_MATRIX_A})
orvane_add_test(fault_matrix_tests_b fault_matrix_tests OWN_SESSION ARGS --gtest_filter=${FAULT_MATRIX_B})
orvane_add_test(fault_matrix_tests_c fault_matrix_tests OWN_SESSION ARGS --gtest_filter=${FAULT_MATRIX_C})
orvane_add_test(fault_matrix_tests_d fault_matrix_tests
                ARGS --gtest_filter=-${FAULT_MATRIX_A}:${FAULT_MATRIX_B}:${FAULT_MATRIX_C})
set_tests_properties(fault_matrix_tests_d PROPERTIES RESOURCE_LOCK installer_session)
