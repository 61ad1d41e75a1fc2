# docs/design.md's table of the layers is the one the build derives from the
# targets' links (layers.md in the build folder), between its two markers;
# with -DUPDATE=ON it is written in there.
file(READ ${DESIGN} design)
file(READ ${TABLE} table)
set(begin "<!-- The layers: derived by the build from the targets' links. -->\n")
set(end "<!-- End of the layers. -->")
string(FIND "${design}" "${begin}" from)
string(FIND "${design}" "${end}" to)
if(from EQUAL -1 OR to EQUAL -1)
  message(FATAL_ERROR "docs/design.md lacks the markers around the layers' table:\n${begin}${end}")
endif()
string(LENGTH "${begin}" length)
math(EXPR from "${from} + ${length}")
math(EXPR length "${to} - ${from}")
string(SUBSTRING "${design}" ${from} ${length} shown)
if(UPDATE)  # cmake --build build --target update_design_layers
  if(NOT shown STREQUAL table)
    string(SUBSTRING "${design}" 0 ${from} before)
    string(SUBSTRING "${design}" ${to} -1 after)
    file(WRITE ${DESIGN} "${before}${table}${after}")
    message(STATUS "docs/design.md: the table of the layers written in")
  endif()
elseif(NOT shown STREQUAL table)
  message(FATAL_ERROR "docs/design.md's table of the layers is not the one the targets' links give: "
          "`cmake --build build --target update_design_layers` writes it in; it reads:\n${table}")
endif()
