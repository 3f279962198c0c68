# Delay-loaded system DLLs.
#
# The installer runs elevated from a Downloads folder. Every DLL in its static import table is loaded
# by the system loader before the first instruction of the program runs, and a DLL that is not one of
# the KnownDLLs (which the loader always maps from the system folder) is looked for in the program's
# own folder first. So the static import table holds KnownDLLs only, and every other DLL is
# delay-loaded: its first use happens after wWinMain has limited the search to the system folder
# (utility/dll_search.h).
#
# For each DLL in ORVANE_DELAY_DLLS a delay-import library is made from the toolchain's import
# library: every function the import library offers goes into a .def file, and
# `dlltool --output-delaylib` turns it into "lib<name>_delay.a", whose members are the same symbols
# (`_Function@N`, `__imp__Function@N`) bound to a stub that loads the DLL on the first call
# (__delayLoadHelper2 from the mingw-w64 runtime). The targets `delay::<name>` stand for these
# libraries; they are linked in place of the plain import libraries, which must not appear on the
# link line before them (the first library that defines a symbol wins).
#
# GNU ld fills neither the delay-import directory nor the load-configuration directory of the image;
# orvane_pe_directories(<target>) does it after the link (cmake/pe_directories.py), from the symbols
# of the unstripped image, so that the loader and every PE tool see both.
#
# Adding a DLL: append it to ORVANE_DELAY_DLLS, link `delay::<name>` and list its functions in
# cmake/import_contract.txt (the import contract test reads the shipped image).

# ole32 and oleaut32 are KnownDLLs, delay-loaded for the start-up's sake: nothing calls them before the
# main window shows (COM is initialised after it, app/main.cpp), and as static imports they and the
# rpcrt4 and combase they bring were loaded and initialised before wWinMain.
set(ORVANE_DELAY_DLLS wininet iphlpapi msimg32 secur32 crypt32 bcrypt usp10 gdiplus wintrust version ole32 oleaut32)
# Functions of KnownDLLs that Windows XP lacks: resolved at their first call too, so that the image
# loads on XP far enough to show its "not supported" box (app/delay_fallbacks.c stands in for them
# there). Each list becomes a delay-import library "<dll>_runtime" holding only these functions.
set(ORVANE_RUNTIME_kernel32 AcquireSRWLockExclusive ReleaseSRWLockExclusive GetTickCount64 InitializeCriticalSectionEx)
set(ORVANE_RUNTIME_ws2_32 inet_pton inet_ntop)
set(ORVANE_RUNTIME_shlwapi SHCreateMemStream)  # exported by name from Vista on, by ordinal 12 before
set(ORVANE_RUNTIME_DLLS kernel32 ws2_32 shlwapi)

find_program(MINGW_DLLTOOL NAMES i686-w64-mingw32-dlltool REQUIRED)
find_program(MINGW_NM NAMES i686-w64-mingw32-nm REQUIRED)
find_program(MINGW_OBJDUMP NAMES i686-w64-mingw32-objdump REQUIRED)

set(ORVANE_DELAY_DIR ${CMAKE_BINARY_DIR}/delayimp)
file(MAKE_DIRECTORY ${ORVANE_DELAY_DIR})

# _orvane_make_delay_lib(<dll> <library id> [functions...]): every function of the DLL's import
# library, or only the ones named.
function(_orvane_make_delay_lib dll name)
  set(only ${ARGN})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${dll}.a
                  OUTPUT_VARIABLE import_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${import_lib}" OR NOT IS_ABSOLUTE "${import_lib}")
    message(FATAL_ERROR "delay imports: the toolchain has no import library lib${dll}.a")
  endif()
  set(out ${ORVANE_DELAY_DIR}/lib${name}_delay.a)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${import_lib}")
  if(NOT EXISTS "${out}" OR "${import_lib}" IS_NEWER_THAN "${out}"
     OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${out}")
    execute_process(COMMAND ${MINGW_NM} -g --defined-only "${import_lib}"
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "delay imports: nm failed on ${import_lib}")
    endif()
    # Code symbols of the import library: "_Function@N" (stdcall) or "_Function" (cdecl). The
    # leading underscore is the i386 decoration, the rest is the .def name.
    string(REGEX MATCHALL "[0-9a-fA-F]+ T _[^\n]+" lines "${symbols}")
    set(def "LIBRARY ${dll}.dll\nEXPORTS\n")
    set(count 0)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[0-9a-fA-F]+ T _" "" export "${line}")
      string(REGEX REPLACE "@[0-9]+$" "" bare "${export}")
      if(only AND NOT bare IN_LIST only)
        continue()
      endif()
      string(APPEND def "${export}\n")
      math(EXPR count "${count} + 1")
    endforeach()
    list(LENGTH only wanted)
    if(only AND NOT count EQUAL wanted)
      message(FATAL_ERROR "delay imports: lib${dll}.a lacks one of ${only}")
    endif()
    if(count EQUAL 0)
      message(FATAL_ERROR "delay imports: no functions found in ${import_lib}")
    endif()
    file(WRITE ${ORVANE_DELAY_DIR}/${name}.def "${def}")
    # -k: the names looked up at run time lose their "@N".
    execute_process(COMMAND ${MINGW_DLLTOOL} -k --def ${ORVANE_DELAY_DIR}/${name}.def
                            --dllname ${dll}.dll --output-delaylib ${out}
                    WORKING_DIRECTORY ${ORVANE_DELAY_DIR}
                    RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${out}")
      message(FATAL_ERROR "delay imports: dlltool failed for ${name}: ${err}")
    endif()
  endif()
  add_library(delay::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(delay::${name} PROPERTIES IMPORTED_LOCATION ${out})
endfunction()

# Library ids: the DLL's name, or "<dll>_runtime" for the run-time resolved functions of a KnownDLL.
set(_delay_ids)
foreach(dll IN LISTS ORVANE_DELAY_DLLS)
  _orvane_make_delay_lib(${dll} ${dll})
  list(APPEND _delay_ids ${dll})
endforeach()
foreach(dll IN LISTS ORVANE_RUNTIME_DLLS)
  _orvane_make_delay_lib(${dll} ${dll}_runtime ${ORVANE_RUNTIME_${dll}})
  list(APPEND _delay_ids ${dll}_runtime)
endforeach()

# The delay-import stubs call __delayLoadHelper2, which lives in libmingwex (linked by default).
set(ORVANE_DELAY_LIBS)
foreach(id IN LISTS _delay_ids)
  list(APPEND ORVANE_DELAY_LIBS delay::${id})
endforeach()

# GNU ld keeps a delay-import stub only when the function's own symbol (`_Function@N`) is wanted:
# code that calls through the `__imp_` pointer (every function the platform headers declare as
# imported) pulls in the pointer, and the pointer is left null — the first call jumps to address 0.
# So every delay-loaded function a program uses is named on its link line (--undefined): for the
# installer exactly the delay imports of the reviewed import list, cmake/import_contract.txt
# (force_listed.rsp); for every other program (tests, tools, benchmarks, which call more of these
# DLLs than the installer does) every function of the delay-loaded DLLs (force_all.rsp). A target is the installer when its ORVANE_SHIPPED property is true.
set(ORVANE_IMPORT_CONTRACT ${CMAKE_SOURCE_DIR}/cmake/import_contract.txt)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORVANE_IMPORT_CONTRACT}")
file(STRINGS ${ORVANE_IMPORT_CONTRACT} _contract_lines REGEX "^[^#]")
set(_force_listed "")
foreach(line IN LISTS _contract_lines)
  if(NOT line MATCHES "^([A-Za-z0-9_]+)\\.dll!([A-Za-z0-9_]+)[ \t]")
    message(FATAL_ERROR "cmake/import_contract.txt: cannot read \"${line}\"")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" dll)
  set(function "${CMAKE_MATCH_2}")
  if(dll IN_LIST ORVANE_DELAY_DLLS)
    set(id ${dll})
  elseif(dll IN_LIST ORVANE_RUNTIME_DLLS AND function IN_LIST ORVANE_RUNTIME_${dll})
    set(id ${dll}_runtime)
  else()
    continue()
  endif()
  file(STRINGS ${ORVANE_DELAY_DIR}/${id}.def decorated REGEX "^${function}(@[0-9]+)?$")
  if(NOT decorated)
    message(FATAL_ERROR "cmake/import_contract.txt: ${dll}.dll!${function} is not in the toolchain's lib${dll}.a")
  endif()
  string(APPEND _force_listed "--undefined=_${decorated}\n")
endforeach()
set(ORVANE_DELAY_FORCE_LISTED_FILE ${ORVANE_DELAY_DIR}/force_listed.rsp)
file(WRITE ${ORVANE_DELAY_FORCE_LISTED_FILE}.tmp "${_force_listed}")
configure_file(${ORVANE_DELAY_FORCE_LISTED_FILE}.tmp ${ORVANE_DELAY_FORCE_LISTED_FILE} COPYONLY)

set(_force_all "")
foreach(id IN LISTS _delay_ids)
  file(STRINGS ${ORVANE_DELAY_DIR}/${id}.def exports REGEX "^[^ ]+$")
  foreach(export IN LISTS exports)
    if(NOT export STREQUAL "EXPORTS")
      string(APPEND _force_all "--undefined=_${export}\n")
    endif()
  endforeach()
endforeach()
set(ORVANE_DELAY_FORCE_ALL_FILE ${ORVANE_DELAY_DIR}/force_all.rsp)
file(WRITE ${ORVANE_DELAY_FORCE_ALL_FILE}.tmp "${_force_all}")
configure_file(${ORVANE_DELAY_FORCE_ALL_FILE}.tmp ${ORVANE_DELAY_FORCE_ALL_FILE} COPYONLY)
# For orvane_core's INTERFACE_LINK_OPTIONS: the reviewed list for the installer, everything elsewhere.
set(ORVANE_DELAY_LINK_OPTIONS
  "$<IF:$<BOOL:$<TARGET_PROPERTY:ORVANE_SHIPPED>>,-Wl$<COMMA>@${ORVANE_DELAY_FORCE_LISTED_FILE},-Wl$<COMMA>@${ORVANE_DELAY_FORCE_ALL_FILE}>")

# orvane_pe_directories(<target>): after the link, before the image is stripped and copied, point the
# delay-import and load-configuration directories of the image at the tables the link placed.
# The target's sources must include app/load_config.c (the load configuration and the end of the
# delay-import descriptor table).
function(orvane_pe_directories target)
  target_link_options(${target} PRIVATE
    -Wl,--undefined=__load_config_used -Wl,--undefined=_orvane_delay_import_end)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ORVANE_DELAY_FORCE_LISTED_FILE})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/cmake/pe_directories.py --nm ${MINGW_NM} $<TARGET_FILE:${target}>
    COMMENT "Filling the delay-import and load-configuration directories of ${target}")
endfunction()
