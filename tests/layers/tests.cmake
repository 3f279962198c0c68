# The include rules of the layers, checked on the product's own sources (host-side, no Wine).
set(LAYER_CHECK ${AREA_DIR}/check_layers.cmake)
add_test(NAME layer_check COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${LAYER_CHECK})
# The same check on a small tree with known upward includes: it must find exactly those.
add_test(NAME layer_check_finds_upward_includes
         COMMAND ${CMAKE_COMMAND} -DROOT=${AREA_DIR}/fixture
                 "-DEXPECT=model/reads_window.cpp -> ui/main_window.h\\;framework/control.h -> config/config_imp.h\\;utility/log.h -> net/fetcher.h"
                 -P ${LAYER_CHECK})
# The finer rules inside ui/ on a tree that breaks each of them once.
add_test(NAME layer_check_finds_finer_rule_breaks
         COMMAND ${CMAKE_COMMAND} -DROOT=${AREA_DIR}/fixture_finer
                 "-DEXPECT=ui/main_frame_env.cpp -> config/language_resources.h\\;ui/install_flow.cpp -> config/config_imp.h\\;ui/install_flow.cpp -> net/fetcher.h\\;ui/box_sizes.h -> model/download_state.h\\;ui/message_box.cpp -> model/downloader_model.h\\;ui/shell_ui.cpp -> net/fetcher.h\\;ui/game_packages.cpp -> net/http_downloader.h\\;ui/game_packages_flow.cpp -> config/config_imp.h"
                 -P ${LAYER_CHECK})
