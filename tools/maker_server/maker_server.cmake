# The local maker server (tools/maker_server/): a console program of this build, run under Wine by the
# demo and the benchmark; its core (MAKER_SERVER_CORE) is what the tests host in-process.
set(MAKER_SERVER_CORE ${CMAKE_SOURCE_DIR}/tools/maker_server/loopback_server.cpp
    ${CMAKE_SOURCE_DIR}/tools/maker_server/maker_site.cpp)
add_executable(orvane_maker_server ${CMAKE_SOURCE_DIR}/tools/maker_server/main.cpp ${MAKER_SERVER_CORE})
target_compile_options(orvane_maker_server PRIVATE ${WARN_FLAGS})
target_link_options(orvane_maker_server PRIVATE -municode ${STATIC_LINK})
target_link_libraries(orvane_maker_server PRIVATE orvane_core)
