# The pinned OpenCode engine.
#
# src/engine/constants.json names the version the core expects; the npm
# manifest in this folder must pin exactly the same one (checked here). The
# constants record is embedded in corvina_core, and the Linux x64 binary that
# `npm ci` put under node_modules is copied to <build>/sidecars/opencode with
# <build>/sidecars/versions.json beside it.

set(OPENCODE_CONSTANTS_FILE ${CMAKE_SOURCE_DIR}/src/engine/constants.json)
set(OPENCODE_MANIFEST ${CMAKE_SOURCE_DIR}/tools/opencode/package.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OPENCODE_CONSTANTS_FILE} ${OPENCODE_MANIFEST})

file(READ ${OPENCODE_CONSTANTS_FILE} OPENCODE_CONSTANTS_JSON)
string(JSON OPENCODE_VERSION ERROR_VARIABLE _oc_error GET "${OPENCODE_CONSTANTS_JSON}" opencodeVersion)
if(_oc_error)
  message(FATAL_ERROR "constants.json must include opencodeVersion (${_oc_error})")
endif()
string(REGEX REPLACE "^v" "" OPENCODE_VERSION "${OPENCODE_VERSION}")
file(READ ${OPENCODE_MANIFEST} _oc_manifest)
string(JSON _oc_pinned ERROR_VARIABLE _oc_error GET "${_oc_manifest}" dependencies opencode-ai)
if(_oc_error OR NOT _oc_pinned STREQUAL OPENCODE_VERSION)
  message(FATAL_ERROR "tools/opencode/package.json must pin opencode-ai at exactly ${OPENCODE_VERSION} (found '${_oc_pinned}')")
endif()

# The constants record, embedded byte for byte.
set(OPENCODE_CONSTANTS_CPP ${CMAKE_BINARY_DIR}/generated/opencode_constants.cpp)
configure_file(${CMAKE_SOURCE_DIR}/tools/opencode/constants.cpp.in ${OPENCODE_CONSTANTS_CPP} @ONLY)
target_sources(corvina_core PRIVATE ${OPENCODE_CONSTANTS_CPP})

# The sidecar binary and the version record.
set(OPENCODE_SIDECARS_DIR ${CMAKE_BINARY_DIR}/sidecars)
set(OPENCODE_PACKAGE_BINARY ${CMAKE_SOURCE_DIR}/tools/opencode/node_modules/opencode-linux-x64/bin/opencode)
file(MAKE_DIRECTORY ${OPENCODE_SIDECARS_DIR})
file(WRITE ${CMAKE_BINARY_DIR}/generated/versions.json.in "{\n  \"opencode\": \"${OPENCODE_VERSION}\"\n}\n")
configure_file(${CMAKE_BINARY_DIR}/generated/versions.json.in ${OPENCODE_SIDECARS_DIR}/versions.json COPYONLY)
if(EXISTS ${OPENCODE_PACKAGE_BINARY})
  add_custom_command(
    OUTPUT ${OPENCODE_SIDECARS_DIR}/opencode
    COMMAND ${CMAKE_COMMAND} -E copy ${OPENCODE_PACKAGE_BINARY} ${OPENCODE_SIDECARS_DIR}/opencode
    DEPENDS ${OPENCODE_PACKAGE_BINARY}
    COMMENT "Placing OpenCode ${OPENCODE_VERSION} in sidecars/"
    VERBATIM)
  add_custom_target(opencode_sidecar ALL DEPENDS ${OPENCODE_SIDECARS_DIR}/opencode)
else()
  message(WARNING "OpenCode is not installed (run scripts/setup.sh, or npm ci in tools/opencode): "
                  "sidecars/opencode will be missing and the integration tests will fail.")
endif()

# The scheduler plugin that workspace presets name, shipped beside OpenCode in
# <build>/sidecars/plugins/tidewatch: presets refer to it by this folder's
# file URL, so OpenCode loads it from here and never from a package registry.
set(TIDEWATCH_SOURCE_DIR ${CMAKE_SOURCE_DIR}/plugins/tidewatch)
set(TIDEWATCH_DIR ${OPENCODE_SIDECARS_DIR}/plugins/tidewatch)
set(TIDEWATCH_FILES package.json server.js)
set(TIDEWATCH_OUTPUTS)
foreach(_file IN LISTS TIDEWATCH_FILES)
  add_custom_command(
    OUTPUT ${TIDEWATCH_DIR}/${_file}
    COMMAND ${CMAKE_COMMAND} -E copy ${TIDEWATCH_SOURCE_DIR}/${_file} ${TIDEWATCH_DIR}/${_file}
    DEPENDS ${TIDEWATCH_SOURCE_DIR}/${_file}
    VERBATIM)
  list(APPEND TIDEWATCH_OUTPUTS ${TIDEWATCH_DIR}/${_file})
endforeach()
add_custom_target(tidewatch_plugin ALL DEPENDS ${TIDEWATCH_OUTPUTS} COMMENT "Placing the tidewatch plugin in sidecars/plugins/")
