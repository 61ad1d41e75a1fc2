# The layering check on a small tree whose table comes from its targets' links:
# the table it derives, and an include that goes up or sideways named, each
# one, and nothing else.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${WORK} -G ${GENERATOR} -DDRIP_CMAKE_DIR=${DRIP_CMAKE_DIR}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the small tree did not configure:\n${out}")
endif()

# What each folder may include, as its targets link: run's private link to the
# show reaches none of run's users, and the link added from the top folder counts.
include(${WORK}/layers.cmake)
set(derived)
foreach(entry ${DRIP_LAYERS})  # each folder's layers in one order, to compare
  string(REGEX MATCH "^[^:]*:" folder "${entry}")
  string(REGEX REPLACE "^[^:]*:" "" below "${entry}")
  separate_arguments(below)
  list(SORT below)
  list(JOIN below " " below)
  list(APPEND derived "${folder}${below}")
endforeach()
foreach(expected
    "common:"
    "intro:common display platform"
    "run:common display host intro platform platform/model"
    "player:common host platform platform/model run"
    "recorder:common host platform platform/model raster run")
  if(NOT expected IN_LIST derived)
    string(REPLACE ";" "\n  " got "${DRIP_LAYERS}")
    message(FATAL_ERROR "the derived table lacks \"${expected}\":\n  ${got}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target check_layers
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree whose includes go up and sideways:\n${out}")
endif()
foreach(expected
    "player/play.cpp includes recorder/record.h"
    "player/show.cpp includes intro/intro.h"
    "platform/model/machine.cpp includes intro/intro.h"
    "display/palette.cpp includes platform/model/machine.h")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not say \"${expected}\":\n${out}")
  endif()
endforeach()
foreach(allowed "player/keys.h" "platform/vga.h" "host/clock.cpp" "recorder/record.cpp" "run/show.cpp"
                "player/show.cpp includes run/")
  string(FIND "${out}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check refused an include it should allow (${allowed}):\n${out}")
  endif()
endforeach()
