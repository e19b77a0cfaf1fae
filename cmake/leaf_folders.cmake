# SPDX-License-Identifier: GPL-2.0-or-later
# Adds every folder below the current one that has a CMakeLists.txt of its own.
function(add_leaf_subdirectories)
  file(GLOB_RECURSE child_lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  # npm's packages (tests/web/node_modules) bring CMake files of their own.
  list(FILTER child_lists EXCLUDE REGEX "(^|/)node_modules/")
  list(SORT child_lists)
  foreach(list_file IN LISTS child_lists)
    get_filename_component(child ${list_file} DIRECTORY)
    add_subdirectory(${child})
  endforeach()
endfunction()
