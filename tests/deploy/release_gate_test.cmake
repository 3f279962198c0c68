# Runs the release gate on profiles made from the checked-in ones and checks its verdict and the
# paths it names. -DROOT=<source tree> -DWORK=<scratch folder>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(READ "${ROOT}/deploy/production.json" production)
file(READ "${ROOT}/deploy/local.json" local)

# The production profile with every placeholder replaced: what the maker would supply.
set(ready "${production}")
string(REPLACE "placeholder.example" "social.orvane-maker.com" ready "${ready}")
string(REPLACE "orvane.example" "orvane-maker.com" ready "${ready}")
string(REPLACE "PLACEHOL" "REALVALU" ready "${ready}")
# The maker's signer in place of the all-zeros thumbprint.
string(REGEX REPLACE "\"0000000000000000000000000000000000000000000000000000000000000000\""
       "\"3f5a0c1d2e4b69788a9bacbdcedf0f1e2d3c4b5a69788796a5b4c3d2e1f00112\"" ready "${ready}")

set(failures 0)
# gate_case(<name> <profile text> <PASS|FAIL> [fragments the output must hold...])
function(gate_case name text verdict)
  file(WRITE "${WORK}/${name}.json" "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DPROFILE=${WORK}/${name}.json -P ${ROOT}/deploy/release_gate.cmake
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  set(ok TRUE)
  if(verdict STREQUAL "PASS" AND NOT rc EQUAL 0)
    set(ok FALSE)
  elseif(verdict STREQUAL "FAIL" AND rc EQUAL 0)
    set(ok FALSE)
  endif()
  foreach(fragment IN LISTS ARGN)
    string(FIND "${all}" "${fragment}" at)
    if(at EQUAL -1)
      set(ok FALSE)
      message("  ${name}: missing \"${fragment}\"")
    endif()
  endforeach()
  if(NOT ok)
    message("FAIL ${name} (expected ${verdict}, exit ${rc}):\n${all}")
    math(EXPR n "${failures} + 1")
    set(failures ${n} PARENT_SCOPE)
  else()
    message("ok   ${name}")
  endif()
endfunction()

gate_case(production_as_checked_in "${production}" FAIL
          "servers.content_delivery: a placeholder value" "servers.analytics: a placeholder value"
          "analytics_properties.default.measurement_id: a placeholder value"
          "report_signing_salt: a placeholder value" "packageSigners[0]: a placeholder value" "Release gate")
gate_case(local_profile "${local}" FAIL
          "profile_kind: must be \"release\"" "servers.download_primary: a plain http address"
          "servers.download_primary: a loopback host" "home_pages.global.display_host: a loopback host")
gate_case(ready "${ready}" PASS "passes")

string(REPLACE "\"https://dl.orvane-maker.com\"" "\"http://dl.orvane-maker.com\"" plain_download "${ready}")
gate_case(one_plain_http_server "${plain_download}" FAIL "servers.download_primary: a plain http address")
string(REPLACE "\"https://cn.orvane-maker.com/\"" "\"HTTP://cn.orvane-maker.com/\"" plain_page "${ready}")
gate_case(one_plain_http_page "${plain_page}" FAIL "web_pages.chinese_home_page: a plain http address")
string(REPLACE "\"profile_kind\": \"release\"" "\"profile_kind\": \"development\"" development "${ready}")
gate_case(development_kind "${development}" FAIL "profile_kind: must be \"release\"")
string(REPLACE "\"https://collect.orvane-maker.com\"" "\"https://localhost:8443\"" loopback "${ready}")
gate_case(loopback_host "${loopback}" FAIL "servers.collection: a loopback host")
string(REPLACE "\"https://dl2.orvane-maker.com\"" "\"https://dl2.orvane.example\"" one_left "${ready}")
gate_case(one_placeholder_left "${one_left}" FAIL "servers.download_secondary: a placeholder value")
# Secrets are never echoed, only their paths.
string(REPLACE "REALVALUDER-SALT-19" "PLACEHOLDER-SALT-19" salt_left "${ready}")
gate_case(salt_left "${salt_left}" FAIL "report_signing_salt: a placeholder value")
string(REPLACE "3f5a0c1d2e4b69788a9bacbdcedf0f1e2d3c4b5a69788796a5b4c3d2e1f00112"
       "0000000000000000000000000000000000000000000000000000000000000000" signer_left "${ready}")
gate_case(signer_left "${signer_left}" FAIL "packageSigners[0]: a placeholder value")
string(REGEX REPLACE "\"packageSigners\": *\\[[^]]*\\]" "\"packageSigners\": []" no_signer "${ready}")
gate_case(no_signer "${no_signer}" FAIL "packageSigners: must list")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} release gate case(s) failed")
endif()
