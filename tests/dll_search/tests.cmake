# Where DLLs are looked for once wWinMain has limited the search (utility/dll_search.h).
add_library(orvane_probe SHARED ${AREA_DIR}/probe_dll.c)
set_target_properties(orvane_probe PROPERTIES PREFIX "" OUTPUT_NAME orvane_probe)
target_link_options(orvane_probe PRIVATE -static-libgcc)
orvane_test(dll_search_tests SOURCES ${AREA_DIR}/dll_search_test.cpp ${CMAKE_SOURCE_DIR}/app/delay_fallbacks.c)
add_dependencies(dll_search_tests orvane_probe OrvaneInstaller)
# The planted-DLL test starts the installer (its main window, the single-instance mutex): not beside
# the other tests that do; its servers are moved to loopback ports nobody listens on.
set_tests_properties(dll_search_tests PROPERTIES RESOURCE_LOCK installer_session)
