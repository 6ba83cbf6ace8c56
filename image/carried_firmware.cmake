# The carried firmware (rendalo_firmware): the container a build carries in slot 0, with
# the placeholder in slot 1, compiled into one static array with its descrambling
# constants. Its options (set in the root CMakeLists.txt):
#
#   RENDALO_FIRMWARE          container file to carry; empty: the demo firmware for the
#                             model QZT-0108A, generated here at build time
#   RENDALO_SEED_OFFSET, RENDALO_POSITION_STEP, RENDALO_GROUP_MULTIPLIER
#                             the container's descrambling constants; required with
#                             RENDALO_FIRMWARE, defaults for the demo
#   RENDALO_FIRMWARE_IDENTITY optional: the identity the carried firmware must show
#
# Every build runs vokinfo on the container before it is embedded and stops when the
# container is inconsistent (header outside the format, no identity, wrong checksum), so a
# build never carries a firmware the updater would misread.
#
# The tools run on the build host. In a cross build they cannot come from this build:
# build them natively first (cmake --build <native> --target vokdemo vokpack vokinfo
# vokembed) and point RENDALO_HOST_TOOLS_DIR at <native>/bin. Any build may use
# RENDALO_HOST_TOOLS_DIR to reuse tools built elsewhere.

set(_fw_demo_key 0x5c 0x1d 0xa7)
set(_fw_key_vars RENDALO_SEED_OFFSET RENDALO_POSITION_STEP RENDALO_GROUP_MULTIPLIER)
set(_fw_key "")
foreach(var demo_value IN ZIP_LISTS _fw_key_vars _fw_demo_key)
  if(NOT "${${var}}" STREQUAL "")
    list(APPEND _fw_key ${${var}})
  elseif(RENDALO_FIRMWARE STREQUAL "")
    list(APPEND _fw_key ${demo_value})
  else()
    message(FATAL_ERROR "RENDALO_FIRMWARE is set: ${var} must give its descrambling constant too")
  endif()
endforeach()
list(GET _fw_key 0 _fw_seed)
list(GET _fw_key 1 _fw_step)
list(GET _fw_key 2 _fw_multiplier)
set(_fw_key_args --seed-offset ${_fw_seed} --position-step ${_fw_step} --group-multiplier ${_fw_multiplier})

if(CMAKE_CROSSCOMPILING AND RENDALO_HOST_TOOLS_DIR STREQUAL "")
  message(FATAL_ERROR "Cross-compiling: build the container tools natively and set RENDALO_HOST_TOOLS_DIR "
                      "to their directory (<native build>/bin)")
endif()
if(NOT RENDALO_HOST_TOOLS_DIR STREQUAL "")
  foreach(tool vokdemo vokpack vokinfo vokembed)
    set(_fw_${tool} ${RENDALO_HOST_TOOLS_DIR}/${tool}${CMAKE_HOST_EXECUTABLE_SUFFIX})
  endforeach()
else()
  # A target name as COMMAND runs that target's file and as DEPENDS orders the build.
  foreach(tool vokdemo vokpack vokinfo vokembed)
    set(_fw_${tool} ${tool})
  endforeach()
endif()

set(_fw_dir ${CMAKE_CURRENT_BINARY_DIR}/carried)
if(RENDALO_FIRMWARE STREQUAL "")
  set(_fw_segments "")
  foreach(i RANGE 7)
    list(APPEND _fw_segments ${_fw_dir}/demo/segment${i}.bin)
  endforeach()
  add_custom_command(OUTPUT ${_fw_segments}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_fw_dir}/demo
    COMMAND ${_fw_vokdemo} --seed-offset ${_fw_seed} -o ${_fw_dir}/demo
    DEPENDS ${_fw_vokdemo}
    COMMENT "Generating the demo firmware"
    VERBATIM)
  set(_fw_container ${_fw_dir}/demo.vok)
  add_custom_command(OUTPUT ${_fw_container}
    COMMAND ${_fw_vokpack} ${_fw_key_args} -o ${_fw_container} ${_fw_segments}
    DEPENDS ${_fw_vokpack} ${_fw_segments}
    COMMENT "Packing the demo firmware"
    VERBATIM)
  set(_fw_identity "VELK    QZT-0108A       1.10")
  set(_fw_checksum a6bf)
  set(_fw_expect --expect-identity "${_fw_identity}" --expect-checksum 0x${_fw_checksum}
                 --expect-segments 8)
else()
  get_filename_component(_fw_container "${RENDALO_FIRMWARE}" ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})
  if(NOT EXISTS "${_fw_container}" OR IS_DIRECTORY "${_fw_container}")
    message(FATAL_ERROR "RENDALO_FIRMWARE: no container file at ${_fw_container}")
  endif()
  set(_fw_expect "")
  if(NOT RENDALO_FIRMWARE_IDENTITY STREQUAL "")
    set(_fw_expect --expect-identity "${RENDALO_FIRMWARE_IDENTITY}")
  endif()
  set(_fw_identity "${RENDALO_FIRMWARE_IDENTITY}")
  # The header's checksum (little-endian, at image::kChecksumOffset); the check below stops
  # the build when the firmware's bytes do not add up to it.
  set(_fw_checksum_offset 32)
  file(READ "${_fw_container}" _fw_checksum OFFSET ${_fw_checksum_offset} LIMIT 2 HEX)
  string(REGEX REPLACE "^(..)(..)$" "\\2\\1" _fw_checksum "${_fw_checksum}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_fw_container}")
endif()

# What the build carries, for the package and its checks (packaging/linux): whether it is
# the demo, the identity (empty when a real build names none), the header's checksum, the
# container and its descrambling constants.
if(RENDALO_FIRMWARE STREQUAL "")
  set_property(GLOBAL PROPERTY RENDALO_CARRIES_DEMO_FIRMWARE ON)
else()
  set_property(GLOBAL PROPERTY RENDALO_CARRIES_DEMO_FIRMWARE OFF)
endif()
set_property(GLOBAL PROPERTY RENDALO_CARRIED_IDENTITY "${_fw_identity}")
set_property(GLOBAL PROPERTY RENDALO_CARRIED_CHECKSUM "${_fw_checksum}")
set_property(GLOBAL PROPERTY RENDALO_CARRIED_CONTAINER "${_fw_container}")
set_property(GLOBAL PROPERTY RENDALO_CARRIED_KEY_ARGS "${_fw_key_args}")

add_custom_command(OUTPUT ${_fw_dir}/checked.stamp
  COMMAND ${_fw_vokinfo} ${_fw_key_args} ${_fw_expect} ${_fw_container}
  COMMAND ${CMAKE_COMMAND} -E touch ${_fw_dir}/checked.stamp
  DEPENDS ${_fw_vokinfo} ${_fw_container}
  COMMENT "Checking the carried firmware"
  VERBATIM)
add_custom_command(OUTPUT ${_fw_dir}/carried_firmware.cpp
  COMMAND ${_fw_vokembed} ${_fw_key_args} -o ${_fw_dir}/carried_firmware.cpp ${_fw_container}
  DEPENDS ${_fw_vokembed} ${_fw_container} ${_fw_dir}/checked.stamp
  COMMENT "Embedding the carried firmware"
  VERBATIM)

add_library(rendalo_firmware STATIC ${_fw_dir}/carried_firmware.cpp)
target_link_libraries(rendalo_firmware PUBLIC rendalo_image_format PRIVATE rendalo_warnings)
