# Fails the build when a .COM image outgrows its segment; prints its size.
file(SIZE ${FILE} size)
get_filename_component(name ${FILE} NAME)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${name} is ${size} bytes, more than the ${LIMIT} a .COM program can have")
endif()
message(STATUS "${name}: ${size} bytes")
