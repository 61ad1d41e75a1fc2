# What every drip target shares: the warnings and hardening, the include
# root, the source lists other builds (DOS, the web page) take from a target,
# and the check that holds the layering.

# Warnings, and hardening as Debian builds its packages: checked buffer
# functions, stack guards, relocations made read-only before the program starts.
add_library(drip_build_flags INTERFACE)
target_compile_options(drip_build_flags INTERFACE
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -fstack-protector-strong>
  $<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>:-D_FORTIFY_SOURCE=2>)
target_link_options(drip_build_flags INTERFACE -Wl,-z,relro -Wl,-z,now)
# DRIP_WARNINGS_AS_ERRORS: the same for what other compilers build (DRIP.COM,
# the web page, the fuzz runs), which take DRIP_WERROR.
set(DRIP_WERROR)
if(DRIP_WARNINGS_AS_ERRORS)
  set(DRIP_WERROR -Werror)
  target_compile_options(drip_build_flags INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-Werror>)
endif()

# drip_target(TARGET): a library, module or program of ours: includes are
# written from the top of the tree ("host/clock.h"), and the shared flags apply.
function(drip_target target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE drip_build_flags)
endfunction()

# drip_sources(OUT TARGET...): the sources of targets as absolute paths, for
# the builds that compile them with another compiler. They are named one by
# one, not taken from the links: the order of its sources shapes what em++
# makes of the web page.
function(drip_sources out)
  set(all)
  foreach(target ${ARGN})
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
      list(APPEND all ${source})
    endforeach()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# drip_add_area_folders(): every folder under this one that has a
# CMakeLists.txt, one an area (tests/AREA, bench/AREA). A macro, so that the
# folders see this folder's variables as add_subdirectory does.
macro(drip_add_area_folders)
  file(GLOB drip_areas LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(drip_area ${drip_areas})
    if(IS_DIRECTORY ${drip_area} AND EXISTS ${drip_area}/CMakeLists.txt)
      add_subdirectory(${drip_area})
    endif()
  endforeach()
endmacro()

# The layering check, run by every build: the table of what each folder may
# include, derived from the targets' links of the folders added so far
# (cmake/check_layers.cmake), checked against the includes of every source in
# those folders. The table is written for docs/design.md too (layers.md in
# the build folder), whose copy a test holds to it.
include(${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)
set(DRIP_CHECK_LAYERS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)
function(drip_check_layers)
  drip_derive_layers(${CMAKE_CURRENT_SOURCE_DIR} layers rows)
  set(table ${CMAKE_BINARY_DIR}/layers.cmake)
  list(JOIN layers "\"\n  \"" entries)
  file(CONFIGURE OUTPUT ${table} CONTENT "set(DRIP_LAYERS\n  \"${entries}\")\n" @ONLY)
  list(JOIN rows "\n" rows)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/layers.md
       CONTENT "| folder | may include | its targets, and what each links |\n|---|---|---|\n${rows}\n" @ONLY)
  set(files)
  foreach(entry ${layers})
    string(REGEX MATCH "^[^:]*" layer "${entry}")
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.h
         ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.S)
    list(APPEND files ${found})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/layers.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_SOURCE_DIR} -DLAYERS=${table} -DSTAMP=${stamp}
            -P ${DRIP_CHECK_LAYERS_SCRIPT}
    DEPENDS ${files} ${table} ${DRIP_CHECK_LAYERS_SCRIPT}
    COMMENT "Checking that no layer includes one above it or beside it"
    VERBATIM)
  add_custom_target(check_layers ALL DEPENDS ${stamp})
endfunction()
