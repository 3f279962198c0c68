# Log, codecs, XML reader, threads, dispatcher, archives and the process start.
orvane_test(codec_xml_tests SOURCES ${AREA_DIR}/codec_test.cpp ${AREA_DIR}/xml_test.cpp)
orvane_test(log_tests SOURCES ${AREA_DIR}/log_test.cpp)
orvane_test(threads_tests SOURCES ${AREA_DIR}/dispatcher_test.cpp
            ${AREA_DIR}/window_ipc_test.cpp ${AREA_DIR}/sequenced_worker_test.cpp
            ${AREA_DIR}/cancel_token_test.cpp ${AREA_DIR}/thread_checker_test.cpp)
# The dispatcher once more with its UI-thread checks compiled in: its own object file takes the place of
# the library's.
orvane_test(thread_check_tests SOURCES ${AREA_DIR}/thread_check_test.cpp ${CMAKE_SOURCE_DIR}/utility/dispatcher.cpp)
target_compile_definitions(thread_check_tests PRIVATE ORVANE_THREAD_CHECKS)
# Embeds the installer's resources, so the archives can be read back from memory.
orvane_test(archive_tests SOURCES ${AREA_DIR}/archive_test.cpp ${CMAKE_BINARY_DIR}/res/resources.rc)
add_dependencies(archive_tests archives)
# The packed skin is the staged copy (build folder), not ui/skin itself.
target_compile_definitions(archive_tests PRIVATE ORVANE_SKIN_STAGE_DIR="${SKIN_STAGE}")
# So are the fonts: the subset faces staged in the build folder.
target_compile_definitions(archive_tests PRIVATE ORVANE_FONT_STAGE_DIR="${FONT_STAGE}")
# Process-level tests start the real installer from the same folder.
orvane_test(app_tests SOURCES ${AREA_DIR}/app_test.cpp)
add_dependencies(app_tests OrvaneInstaller)
# Only one instance runs at a time; its telemetry goes to loopback ports nobody listens on.
set_tests_properties(app_tests PROPERTIES RESOURCE_LOCK installer_session)
# Owners of Win32 resources: GDI objects, device contexts and selections.
orvane_test(unique_resource_tests SOURCES ${AREA_DIR}/unique_resource_test.cpp)
