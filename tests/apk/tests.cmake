# The game-package step: its rules as tables, and the component against a loopback server with a
# stand-in console tool and emulator that journal their command lines.
orvane_test(apk_tests SOURCES ${AREA_DIR}/game_package_rules_test.cpp ${AREA_DIR}/game_packages_test.cpp
            ${TESTS_DIR}/support/fake_main_frame_env.cpp
            ${MAKER_SERVER_CORE})
# The stand-ins are copies of the fixture programs from the same folder: fake_emulator as the console
# tool and the emulator, orvane_child as a console tool that hangs.
add_dependencies(apk_tests fake_emulator orvane_child)
# The stand-in emulator runs under the emulator's program name and posts to the installer's channel.
set_tests_properties(apk_tests PROPERTIES RESOURCE_LOCK installer_session)
