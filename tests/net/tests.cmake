# The two HTTP transports against a loopback server (the maker server core, tools/maker_server/).
set(NET_SUPPORT ${MAKER_SERVER_CORE} ${TESTS_DIR}/support/curl_environment.cpp
    ${AREA_DIR}/net_test_util.cpp)
orvane_test(net_tests SOURCES ${AREA_DIR}/net_text_test.cpp ${AREA_DIR}/http_downloader_test.cpp
            ${AREA_DIR}/curl_downloader_test.cpp ${AREA_DIR}/redirect_test.cpp ${NET_SUPPORT})
# HTTPS servers from tests/support/tls_server.sh (openssl); a process of their own, because the
# test root must be trusted before the process checks its first certificate chain.
orvane_test(net_tls_tests SOURCES ${AREA_DIR}/tls_test.cpp ${TESTS_DIR}/support/tls_server.cpp ${NET_SUPPORT})
# Large downloads with the process's peak memory figures; alone so no earlier test raised them.
orvane_test(net_memory_tests SOURCES ${AREA_DIR}/memory_test.cpp ${NET_SUPPORT})
# The fetch interface: both adapters through one contract, and the fall-back chains.
orvane_test(net_fetch_tests SOURCES ${AREA_DIR}/fetcher_contract_test.cpp ${AREA_DIR}/fetch_fallback_test.cpp
            ${NET_SUPPORT})
