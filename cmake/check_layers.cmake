# The layers of the tree and what each may include, lowest first. A folder
# may include its own files and those of the layers it lists; front ends
# (player, recorder, web, window) never include each other.
set(DRIP_LAYERS
  "common:"
  "platform:common"
  "display:platform common"
  "intro:display platform common"
  "platform/model:platform common"
  "platform/dos:platform common"
  "host:platform common"
  "run:intro display platform/model host platform common"
  "raster:platform/model host platform common"
  "flash:common"
  "player:run platform/model host platform common"
  "recorder:run raster flash platform/model host platform common"
  "web:run raster platform/model host platform common"
  "window:run raster platform/model host platform common"
  "app:player recorder web window run raster flash platform/model host platform common"
  "dist:host platform common")
set(DRIP_LAYER_FOLDERS)
foreach(entry ${DRIP_LAYERS})
  string(REGEX MATCH "^[^:]*" folder "${entry}")
  list(APPEND DRIP_LAYER_FOLDERS ${folder})
endforeach()

# The layer a path in the tree (a file or an include) belongs to: the longest
# listed folder it starts with, or "" for a path outside every layer.
function(drip_layer_of path out)
  set(best "")
  foreach(folder ${DRIP_LAYER_FOLDERS})
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    string(FIND "${path}" "${folder}/" at)
    if(at EQUAL 0 AND length GREATER best_length)
      set(best ${folder})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Run as a script (cmake -DROOT=tree [-DSTAMP=file] -P check_layers.cmake):
# every include that goes up or sideways is said, and the run fails.
if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  set(problems "")
  foreach(entry ${DRIP_LAYERS})
    string(REGEX MATCH "^[^:]*" folder "${entry}")
    string(REGEX REPLACE "^[^:]*:" "" allowed "${entry}")
    separate_arguments(allowed)
    file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.S)
    foreach(file ${files})
      drip_layer_of(${file} layer)
      if(NOT layer STREQUAL folder)
        continue()  # a file of a deeper layer inside this folder: checked with that layer
      endif()
      file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
      foreach(line ${includes})
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*" "\\1" included "${line}")
        drip_layer_of(${included} to)
        if(to STREQUAL "" OR to STREQUAL folder)
          continue()
        endif()
        list(FIND allowed ${to} found)
        if(found EQUAL -1)
          string(APPEND problems "\n  ${file} includes ${included}: ${folder}/ may include only ${allowed}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "An include goes up or sideways between the layers:${problems}")
  endif()
  if(STAMP)
    file(TOUCH ${STAMP})
  endif()
endif()
