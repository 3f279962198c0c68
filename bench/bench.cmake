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

# The peer: a small online installer made with NSIS (bench/peer/peer.nsi: a welcome page, a download
# section), built when makensis is present (Debian's nsis, installed by scripts/install-deps.sh).
find_program(MAKENSIS makensis)
if(MAKENSIS)
  set(PEER_INSTALLER ${CMAKE_BINARY_DIR}/bin/peer_installer.exe)
  add_custom_command(OUTPUT ${PEER_INSTALLER}
    COMMAND ${MAKENSIS} -V2 -DOUTFILE=${PEER_INSTALLER} ${CMAKE_SOURCE_DIR}/bench/peer/peer.nsi
    DEPENDS ${CMAKE_SOURCE_DIR}/bench/peer/peer.nsi
    COMMENT "Building the start-up benchmark's peer installer (NSIS)")
  add_custom_target(peer_installer ALL DEPENDS ${PEER_INSTALLER})
  add_dependencies(startup_bench peer_installer)
else()
  message(STATUS "makensis not found: the start-up benchmark runs without its peer")
endif()
