# End to end: the real installer under Wine on a virtual display of its own, against the local maker
# server, with the stand-in setup, emulator and console tool, clicked with xdotool where the probe
# says the skin's controls are. Screenshots land in build/test-artifacts/e2e/.
add_executable(layout_probe ${AREA_DIR}/layout_probe.cpp ${TESTS_DIR}/support/message_pump.cpp
               ${CMAKE_BINARY_DIR}/res/resources.rc)
target_include_directories(layout_probe PRIVATE ${TESTS_DIR})
target_compile_options(layout_probe PRIVATE ${WARN_FLAGS})
target_link_options(layout_probe PRIVATE -municode ${STATIC_LINK})
target_link_libraries(layout_probe PRIVATE orvane_core)
add_dependencies(layout_probe archives)
add_test(NAME e2e_install
         COMMAND python3 ${AREA_DIR}/e2e_install.py --build ${CMAKE_BINARY_DIR} --source ${CMAKE_SOURCE_DIR})
# A prefix and display of its own, and the maker server on free ports: nothing is shared.
set_tests_properties(e2e_install PROPERTIES TIMEOUT 600)
