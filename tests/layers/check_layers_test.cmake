# The layering check on a small tree: it must name each include that goes up
# or sideways, and nothing else.
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURE} -P ${SCRIPT}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree whose includes go up and sideways:\n${out}")
endif()
foreach(expected
    "player/play.cpp includes recorder/record.h"
    "platform/model/machine.cpp includes intro/intro.h"
    "display/palette.cpp includes platform/model/machine.h")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not say \"${expected}\":\n${out}")
  endif()
endforeach()
foreach(allowed "player/keys.h" "platform/vga.h" "host/clock.cpp" "recorder/record.cpp")
  string(FIND "${out}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check refused an include it should allow (${allowed}):\n${out}")
  endif()
endforeach()
