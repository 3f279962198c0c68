# The release gate (deploy/release_gate.cmake) on a table of profiles, and a release configure of this
# tree with the checked-in production profile, which must stop at the gate (host-side, no Wine).
add_test(NAME release_gate
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/release_gate
                 -P ${AREA_DIR}/release_gate_test.cmake)
add_test(NAME release_gate_configure
         COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/release_configure
                 -DGENERATOR=${CMAKE_GENERATOR} -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
                 -DCURL_DIR=${ORVANE_CURL_DIR} -DLZMA_DIR=${ORVANE_LZMA_DIR}
                 -P ${AREA_DIR}/release_configure_test.cmake)
