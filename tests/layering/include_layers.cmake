# Checks that each core folder includes only from folders below it. One include root
# lets every file reach every header, so CMake alone does not keep the layers apart.
#
# Usage: cmake -DSOURCE_DIR=<tree> -P include_layers.cmake
# Prints one line per upward include ("<file>:<line> includes <header>") and fails when
# there is any.

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# folder:folders it must never include from
set(rules
  "platform:drive,image,update,flash,app,sim,tools,tests"
  "drive:image,update,flash,app,sim,tools,tests"
  "image:update,flash,app,sim,tools,tests"
  "update:flash,app,sim,tools,tests"
  "flash:app,sim,tools,tests")

set(violations 0)
foreach(rule IN LISTS rules)
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 forbidden)
  string(REPLACE "," "|" forbidden_alternatives "${forbidden}")
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]((${forbidden_alternatives})/[^\">]*)")
        file(RELATIVE_PATH relative "${SOURCE_DIR}" "${file}")
        message("${relative}:${number} includes ${CMAKE_MATCH_1}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) reach up a layer")
endif()
