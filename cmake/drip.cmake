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

# drip_target(TARGET): a library, module or program of ours: includes are
# written from the top of the tree ("host/clock.h"), and the shared flags apply.
function(drip_target target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE drip_build_flags)
endfunction()

# drip_sources(OUT TARGET...): the sources of targets as absolute paths, for
# the builds that compile them with another compiler.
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

# The layering check, run by every build: it reads the includes of every
# source in the layers' folders (cmake/check_layers.cmake has the table).
function(drip_check_layers)
  set(script ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake)
  include(${script})
  set(files)
  foreach(layer ${DRIP_LAYER_FOLDERS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${layer}/*.h
         ${PROJECT_SOURCE_DIR}/${layer}/*.cpp ${PROJECT_SOURCE_DIR}/${layer}/*.S)
    list(APPEND files ${found})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/layers.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DSTAMP=${stamp} -P ${script}
    DEPENDS ${files} ${script}
    COMMENT "Checking that no layer includes one above it or beside it"
    VERBATIM)
  add_custom_target(check_layers ALL DEPENDS ${stamp})
endfunction()
