# Benchmarks: built with everything, run by ./run bench, never by CTest.
add_executable(download_bench ${CMAKE_SOURCE_DIR}/bench/download_bench.cpp)
target_compile_options(download_bench PRIVATE ${WARN_FLAGS})
target_link_options(download_bench PRIVATE -municode ${STATIC_LINK})
target_link_libraries(download_bench PRIVATE orvane_core psapi)
add_dependencies(download_bench orvane_maker_server)
