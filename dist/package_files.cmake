# Run by CPack on the staged tree before it is packed: what a Debian package
# has beyond `cmake --install` (the copyright and changelog files, compressed
# documentation as Debian's policy asks) and what it has instead (the licence is
# in the copyright file, not beside the README).
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/${CPACK_DRIP_DOCDIR})
# With the permissions Debian wants, whatever those of the checkout are.
file(COPY ${CPACK_DRIP_SOURCE}/copyright ${CPACK_DRIP_SOURCE}/changelog DESTINATION ${doc}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Debian keeps the licence in the copyright file alone.
file(REMOVE ${doc}/LICENSE)

# gzip -n: no name or time stamp inside, so the package is the same each time.
foreach(file ${doc}/changelog ${root}/${CPACK_DRIP_MANDIR}/drip.1)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()

# Strip leaves the compiler's notes, which only make the package bigger.
file(GLOB programs ${root}/bin/*)
file(GLOB_RECURSE modules ${root}/lib/*.so)
foreach(program ${programs} ${modules})
  execute_process(COMMAND ${CPACK_DRIP_STRIP} --remove-section=.comment --remove-section=.note ${program}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${program} failed")
  endif()
endforeach()
