# Compiles the selected deployment profile into the program.
#
# Input:  ORVANE_DEPLOYMENT, a profile name from deploy/ ("local", "production") or the path of a
#         profile file kept elsewhere (for example one holding the real secrets outside the checkout).
# Output: ${CMAKE_BINARY_DIR}/generated/deployment_profile.h, one constant per value below plus a
#         table of all of them keyed by their JSON path. Only config/deployment.cpp includes it.
#
# Every value listed here must be present in the profile and pass its check; anything else is a
# configure error. See docs/DEPLOYMENT.md.

set(ORVANE_DEPLOYMENT_SITES global tw kr vn th ru pt id es fr jp ar fa de)
set(ORVANE_DEPLOYMENT_COMMUNITY social_tw social_vn social_th social_pt forum_kr social2_ru chat_a chat_b chat_c)
set(ORVANE_DEPLOYMENT_PROPERTIES default zh kr vn th ru pt jp id fr es de ar fa)

# "path|kind" pairs; the kind selects the check.
set(_deploy_values
  profile_kind|profile_kind
  servers.content_delivery|origin
  servers.resource|origin
  servers.chinese_resource|origin
  servers.channel_query|channel_origin
  servers.download_primary|origin
  servers.download_secondary|origin
  servers.collection|origin
  servers.analytics|origin)
foreach(site IN LISTS ORVANE_DEPLOYMENT_SITES)
  list(APPEND _deploy_values home_pages.${site}.address|page home_pages.${site}.display_host|host)
endforeach()
foreach(page IN LISTS ORVANE_DEPLOYMENT_COMMUNITY)
  list(APPEND _deploy_values community_pages.${page}|page)
endforeach()
list(APPEND _deploy_values
  web_pages.licence_site|origin
  web_pages.chinese_home_page|page
  web_pages.cloud_drive_package|page
  web_pages.customer_service|page)
foreach(prop IN LISTS ORVANE_DEPLOYMENT_PROPERTIES)
  list(APPEND _deploy_values
    analytics_properties.${prop}.measurement_id|measurement_id
    analytics_properties.${prop}.api_secret|secret)
endforeach()
list(APPEND _deploy_values report_signing_salt|salt)

# ---- the profile file ---------------------------------------------------------
if(EXISTS "${ORVANE_DEPLOYMENT}" AND NOT IS_DIRECTORY "${ORVANE_DEPLOYMENT}")
  get_filename_component(_deploy_file "${ORVANE_DEPLOYMENT}" ABSOLUTE)
elseif(EXISTS "${CMAKE_SOURCE_DIR}/deploy/${ORVANE_DEPLOYMENT}.json")
  set(_deploy_file "${CMAKE_SOURCE_DIR}/deploy/${ORVANE_DEPLOYMENT}.json")
else()
  file(GLOB _deploy_known RELATIVE ${CMAKE_SOURCE_DIR}/deploy ${CMAKE_SOURCE_DIR}/deploy/*.json)
  message(FATAL_ERROR "ORVANE_DEPLOYMENT=\"${ORVANE_DEPLOYMENT}\" is neither a profile in deploy/ "
                      "(${_deploy_known}) nor a profile file")
endif()
get_filename_component(_deploy_name "${_deploy_file}" NAME_WE)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_deploy_file}")
file(READ "${_deploy_file}" _deploy_json)
string(JSON _deploy_type ERROR_VARIABLE _deploy_err TYPE "${_deploy_json}")
if(_deploy_err OR NOT _deploy_type STREQUAL "OBJECT")
  message(FATAL_ERROR "deployment profile ${_deploy_file}: not a JSON object (${_deploy_err})")
endif()

if(ORVANE_RELEASE)
  include(${CMAKE_CURRENT_LIST_DIR}/release_gate.cmake)
  orvane_release_gate("${_deploy_json}" "${_deploy_file}")
endif()

# ---- checks --------------------------------------------------------------------
function(_deploy_fail path message)
  message(FATAL_ERROR "deployment profile ${_deploy_file}: \"${path}\" ${message}")
endfunction()

function(_deploy_check path kind value)
  string(LENGTH "${value}" len)
  if(len EQUAL 0)
    _deploy_fail(${path} "is empty")
  endif()
  # Printable ASCII only: the values end up in C++ literals and in addresses.
  if(NOT value MATCHES "^[ -~]+$")
    _deploy_fail(${path} "holds characters outside printable ASCII")
  endif()
  if(kind STREQUAL "origin")
    # The program appends every server path itself (e.g. "/mp/collect" to servers.analytics); a
    # profile value that carries one would be sent with the path twice.
    if(NOT value MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?$")
      _deploy_fail(${path} "must be scheme and host (and port), without a path or a closing slash; the program appends the paths")
    endif()
  elseif(kind STREQUAL "channel_origin")
    # "{lang}" in the host stands for the market language code.
    if(NOT value MATCHES "^https?://[A-Za-z0-9.{}-]+(:[0-9]+)?$")
      _deploy_fail(${path} "must be scheme and host (and port), without a path or a closing slash")
    endif()
    string(REPLACE "{lang}" "" rest "${value}")
    if(rest MATCHES "[{}]")
      _deploy_fail(${path} "may hold braces only as \"{lang}\"")
    endif()
  elseif(kind STREQUAL "page")
    if(NOT value MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?/[^ \"\\\\]*$")
      _deploy_fail(${path} "must be a web address with a path (at least \"/\")")
    endif()
  elseif(kind STREQUAL "host")
    if(NOT value MATCHES "^[A-Za-z0-9.-]+(:[0-9]+)?$")
      _deploy_fail(${path} "must be a host name (and port)")
    endif()
  elseif(kind STREQUAL "profile_kind")
    if(NOT value STREQUAL "development" AND NOT value STREQUAL "release")
      _deploy_fail(${path} "must be \"development\" or \"release\"")
    endif()
  elseif(kind STREQUAL "measurement_id")
    if(NOT len EQUAL 12 OR NOT value MATCHES "^G-[A-Z0-9]+$")
      _deploy_fail(${path} "must be \"G-\" followed by ten upper-case letters and digits")
    endif()
  elseif(kind STREQUAL "secret")
    # Never echo a secret: the messages name the path only.
    if(NOT len EQUAL 22 OR NOT value MATCHES "^[A-Za-z0-9_-]+$")
      _deploy_fail(${path} "must be 22 characters of the URL-safe Base64 alphabet")
    endif()
  elseif(kind STREQUAL "salt")
    if(NOT len EQUAL 19)
      _deploy_fail(${path} "must be 19 printable ASCII characters")
    endif()
  endif()
endfunction()

# ---- the generated header ------------------------------------------------------
set(_deploy_consts "")
set(_deploy_table "")
set(_deploy_ids "")
set(_deploy_placeholders FALSE)
foreach(item IN LISTS _deploy_values)
  string(REPLACE "|" ";" item "${item}")
  list(GET item 0 path)
  list(GET item 1 kind)
  string(REPLACE "." ";" members "${path}")
  string(JSON value ERROR_VARIABLE err GET "${_deploy_json}" ${members})
  if(err)
    _deploy_fail(${path} "is missing")
  endif()
  string(JSON type ERROR_VARIABLE err TYPE "${_deploy_json}" ${members})
  if(NOT type STREQUAL "STRING")
    _deploy_fail(${path} "must be a string")
  endif()
  _deploy_check(${path} ${kind} "${value}")
  if(kind STREQUAL "measurement_id")
    list(APPEND _deploy_ids "${value}")
  endif()
  if(path STREQUAL "profile_kind")
    set(ORVANE_DEPLOYMENT_KIND "${value}")
  endif()
  if(path STREQUAL "web_pages.customer_service")
    # Also written into the skin's language table when the skin is staged.
    set(ORVANE_DEPLOYMENT_CUSTOMER_SERVICE "${value}")
  endif()
  if(value MATCHES "PLACEHOLD|placeholder|\\.example")
    set(_deploy_placeholders TRUE)
  endif()
  string(REPLACE "\\" "\\\\" literal "${value}")
  string(REPLACE "\"" "\\\"" literal "${literal}")
  string(REPLACE "." "_" ident "${path}")
  string(APPEND _deploy_consts "inline constexpr wchar_t ${ident}[] = L\"${literal}\";\n")
  string(APPEND _deploy_table "    {\"${path}\", ${ident}},\n")
endforeach()

list(LENGTH _deploy_ids _deploy_id_count)
list(REMOVE_DUPLICATES _deploy_ids)
list(LENGTH _deploy_ids _deploy_unique_count)
if(NOT _deploy_id_count EQUAL _deploy_unique_count)
  message(FATAL_ERROR "deployment profile ${_deploy_file}: the ${_deploy_id_count} analytics properties "
                      "must have distinct measurement ids")
endif()
if(_deploy_placeholders)
  message(WARNING "deployment profile \"${_deploy_name}\" holds placeholder values (.example hosts or "
                  "PLACEHOLDER secrets); do not ship this build")
endif()

# ---- package signers --------------------------------------------------------------
# "packageSigners": the SHA-256 thumbprints (64 hexadecimal digits) of the leaf certificates whose
# signature a package, the console tool and the emulator must carry before the installer runs them.
# All zeros is the placeholder of a profile whose signer is not known yet (nothing passes it).
string(JSON _deploy_signer_type ERROR_VARIABLE _deploy_err TYPE "${_deploy_json}" packageSigners)
if(_deploy_err OR NOT _deploy_signer_type STREQUAL "ARRAY")
  _deploy_fail(packageSigners "must be an array of SHA-256 certificate thumbprints")
endif()
string(JSON _deploy_signer_count LENGTH "${_deploy_json}" packageSigners)
if(_deploy_signer_count EQUAL 0)
  _deploy_fail(packageSigners "must list at least one signer")
endif()
set(_deploy_signers "")
math(EXPR _deploy_last "${_deploy_signer_count} - 1")
foreach(i RANGE ${_deploy_last})
  string(JSON _signer GET "${_deploy_json}" packageSigners ${i})
  if(NOT _signer MATCHES "^[0-9A-Fa-f]+$")
    _deploy_fail("packageSigners[${i}]" "must be 64 hexadecimal digits")
  endif()
  string(LENGTH "${_signer}" _signer_len)
  if(NOT _signer_len EQUAL 64)
    _deploy_fail("packageSigners[${i}]" "must be 64 hexadecimal digits")
  endif()
  string(TOLOWER "${_signer}" _signer)
  if(_signer MATCHES "^0+$")
    set(_deploy_placeholders TRUE)
  endif()
  string(APPEND _deploy_signers "    \"${_signer}\",\n")
endforeach()
if(_deploy_placeholders)
  message(WARNING "deployment profile \"${_deploy_name}\" holds a placeholder package signer; do not ship this build")
endif()

if(ORVANE_DEPLOYMENT_KIND STREQUAL "development")
  set(_deploy_development true)
else()
  set(_deploy_development false)
endif()

set(ORVANE_DEPLOYMENT_HEADER_DIR ${CMAKE_BINARY_DIR}/generated)
set(_deploy_header "// Generated by deploy/deployment.cmake from ${_deploy_file}; do not edit.
#pragma once

namespace deployment {

inline constexpr char kProfileName[] = \"${_deploy_name}\";
inline constexpr bool kDevelopment = ${_deploy_development};
inline constexpr char kProfileSource[] = \"${_deploy_file}\";

${_deploy_consts}
struct Entry {
  const char* path;  // JSON path in the profile, members joined with \".\"
  const wchar_t* value;
};

inline constexpr Entry kEntries[] = {
${_deploy_table}};

// packageSigners: lower-case SHA-256 certificate thumbprints.
inline constexpr const char* kPackageSigners[] = {
${_deploy_signers}};

}  // namespace deployment
")
# Rewritten only when the text changes, so that an unchanged profile rebuilds nothing.
file(WRITE ${ORVANE_DEPLOYMENT_HEADER_DIR}/deployment_profile.h.tmp "${_deploy_header}")
configure_file(${ORVANE_DEPLOYMENT_HEADER_DIR}/deployment_profile.h.tmp
               ${ORVANE_DEPLOYMENT_HEADER_DIR}/deployment_profile.h COPYONLY)
message(STATUS "Deployment profile: ${_deploy_name} (${_deploy_file}), ${ORVANE_DEPLOYMENT_KIND}")
# For the build's summary line (./run build).
file(WRITE ${ORVANE_DEPLOYMENT_HEADER_DIR}/deployment_profile.txt "${_deploy_name} profile, ${ORVANE_DEPLOYMENT_KIND} build")
