# Benchmarks: built with everything, run by ./run bench, never by CTest.
add_executable(download_bench ${CMAKE_SOURCE_DIR}/bench/download_bench.cpp)
target_compile_options(download_bench PRIVATE ${WARN_FLAGS})
target_link_options(download_bench PRIVATE -municode ${STATIC_LINK})
target_link_libraries(download_bench PRIVATE orvane_core psapi)
add_dependencies(download_bench orvane_maker_server)

# Start-up benchmark: the driver starts the installer and the bare window program in turns.
# The bare window program is built as the installer is: -Os with sections (the project's flags),
# --gc-sections, static runtime, the installer's manifest, stripped.
set(BARE_WINDOW_RC ${CMAKE_BINARY_DIR}/res/bare_window.rc)
file(CONFIGURE OUTPUT ${BARE_WINDOW_RC} CONTENT "#include <windows.h>\n\n1 RT_MANIFEST \"@RES_MANIFEST@\"\n" @ONLY)
set_source_files_properties(${BARE_WINDOW_RC} PROPERTIES OBJECT_DEPENDS "${RES_MANIFEST}")
add_executable(bare_window WIN32 ${CMAKE_SOURCE_DIR}/bench/bare_window.cpp ${BARE_WINDOW_RC})
target_compile_options(bare_window PRIVATE ${WARN_FLAGS})
target_link_options(bare_window PRIVATE -municode ${STATIC_LINK} -Wl,--gc-sections)
add_custom_command(TARGET bare_window POST_BUILD
  COMMAND ${MINGW_STRIP} --strip-all $<TARGET_FILE:bare_window>
  COMMENT "Stripping the bare window program")

add_executable(startup_bench ${CMAKE_SOURCE_DIR}/bench/startup_bench.cpp)
target_compile_options(startup_bench PRIVATE ${WARN_FLAGS})
target_link_options(startup_bench PRIVATE -municode ${STATIC_LINK})
target_link_libraries(startup_bench PRIVATE user32)
add_dependencies(startup_bench bare_window OrvaneInstaller)
