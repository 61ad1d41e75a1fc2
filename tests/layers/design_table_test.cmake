# docs/design.md's table of the layers is the one the build derives from the
# targets' links (layers.md in the build folder), between its two markers.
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
if(NOT shown STREQUAL table)
  message(FATAL_ERROR "docs/design.md's table of the layers is not the one the targets' links give: "
          "put this between its markers (it is ${TABLE}):\n${table}")
endif()
