# The include rules of the layers, checked on the product's own sources (host-side, no Wine).
set(LAYER_CHECK ${AREA_DIR}/check_layers.cmake)
add_test(NAME layer_check COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${LAYER_CHECK})
# The same check on a small tree with known upward includes: it must find exactly those.
add_test(NAME layer_check_finds_upward_includes
         COMMAND ${CMAKE_COMMAND} -DROOT=${AREA_DIR}/fixture
                 "-DEXPECT=model/reads_window.cpp -> ui/main_window.h\\;framework/control.h -> config/config_imp.h\\;utility/log.h -> net/fetcher.h"
                 -P ${LAYER_CHECK})
