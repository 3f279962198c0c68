# The release gate: a build that may be shipped (ORVANE_RELEASE, `./run build --release`) takes only a
# profile that is complete and secure. It fails, listing every fault, when the profile
# - is not a release profile ("profile_kind" other than "release"),
# - still holds placeholder values (".example" hosts, PLACEHOLDER / placeholder values),
# - names a plain http address, or a loopback host, anywhere,
# - lists no package signer, or the all-zeros placeholder thumbprint in "packageSigners".
#
# Included by deploy/deployment.cmake; also runs on its own for tests:
#   cmake -DPROFILE=<profile.json> -P deploy/release_gate.cmake

# Appends "<path>: <fault>" lines for every string leaf of `json` (members starting with "_" are notes).
function(_release_gate_walk json prefix out_var)
  set(faults ${${out_var}})
  string(JSON count LENGTH "${json}")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON name MEMBER "${json}" ${i})
      if(name MATCHES "^_")
        continue()
      endif()
      if(prefix STREQUAL "")
        set(path "${name}")
      else()
        set(path "${prefix}.${name}")
      endif()
      string(JSON type TYPE "${json}" "${name}")
      if(type STREQUAL "OBJECT")
        string(JSON child GET "${json}" "${name}")
        _release_gate_walk("${child}" "${path}" faults)
      elseif(type STREQUAL "STRING")
        string(JSON value GET "${json}" "${name}")
        if(value MATCHES "PLACEHOL|[Pp]laceholder|\\.example([:/]|$)")
          list(APPEND faults "${path}: a placeholder value")
        endif()
        if(value MATCHES "^[Hh][Tt][Tt][Pp]://")
          list(APPEND faults "${path}: a plain http address (https only)")
        endif()
        if(value MATCHES "(^|//)(127\\.[0-9.]+|localhost|\\[::1\\])([:/]|$)")
          list(APPEND faults "${path}: a loopback host")
        endif()
      endif()
    endforeach()
  endif()
  set(${out_var} ${faults} PARENT_SCOPE)
endfunction()

# Fails the configure step (FATAL_ERROR) with every fault of the profile text `json` read from `file`.
# Secret values are never echoed: the messages name paths only.
function(orvane_release_gate json file)
  set(faults)
  string(JSON kind ERROR_VARIABLE err GET "${json}" profile_kind)
  if(err OR NOT kind STREQUAL "release")
    list(APPEND faults "profile_kind: must be \"release\" (a development profile cannot be shipped)")
  endif()
  _release_gate_walk("${json}" "" faults)
  string(JSON signers ERROR_VARIABLE err GET "${json}" packageSigners)
  string(JSON signer_count ERROR_VARIABLE count_err LENGTH "${json}" packageSigners)
  if(err OR count_err OR signer_count EQUAL 0)
    list(APPEND faults "packageSigners: must list the maker's code-signing thumbprint")
  else()
    math(EXPR last "${signer_count} - 1")
    foreach(i RANGE ${last})
      string(JSON signer GET "${json}" packageSigners ${i})
      if(signer MATCHES "^0+$" OR signer MATCHES "PLACEHOL|[Pp]laceholder")
        list(APPEND faults "packageSigners[${i}]: a placeholder value")
      endif()
    endforeach()
  endif()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Release gate: the deployment profile ${file} cannot be shipped:\n  ${text}\n"
                        "Supply the real values (see docs/DEPLOYMENT.md), or build without --release "
                        "(ORVANE_RELEASE=OFF) for the local profile.")
  endif()
  message(STATUS "Release gate: ${file} passes")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT PROFILE)
    message(FATAL_ERROR "usage: cmake -DPROFILE=<profile.json> -P deploy/release_gate.cmake")
  endif()
  file(READ "${PROFILE}" _gate_json)
  orvane_release_gate("${_gate_json}" "${PROFILE}")
endif()
