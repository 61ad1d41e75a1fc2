# Run by `cmake --install` and by CPack: fills the manual page in for the prefix it
# is installed into, so the paths it names are the installed ones.
# Set before: DRIP_MAN_SOURCE, DRIP_VERSION, DRIP_DATADIR_NAME, DRIP_MANDIR_NAME,
# DRIP_MODULE_DIR_NAME, DRIP_WORK_DIR.
function(drip_full_path name out)
  if(IS_ABSOLUTE "${name}")
    set(${out} "${name}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${name}" PARENT_SCOPE)
  endif()
endfunction()

drip_full_path("${DRIP_DATADIR_NAME}" datadir)
drip_full_path("${DRIP_MANDIR_NAME}" mandir)
drip_full_path("${DRIP_MODULE_DIR_NAME}" DRIP_MODULES)
set(PROJECT_VERSION ${DRIP_VERSION})
set(DRIP_DATADIR ${datadir}/drip)
set(DRIP_SHAREDIR ${datadir})
# A file of its own for each destination (installs into two places may run at
# once), removed after: an install as root leaves nothing of root's in the build.
string(MD5 key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(page ${DRIP_WORK_DIR}/drip.1.${key})
configure_file(${DRIP_MAN_SOURCE} ${page} @ONLY)
file(INSTALL DESTINATION ${mandir}/man1 TYPE FILE RENAME drip.1 FILES ${page})
file(REMOVE ${page})
