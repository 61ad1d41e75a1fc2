# Run at build time: the manual page with its options filled in, configured for
# the build's own prefix, for the tests to read.
# Set before: DRIP_MAN_TEMPLATE, DRIP_MAN_PAGE, PROJECT_VERSION, DRIP_DATADIR, DRIP_SHAREDIR, DRIP_MODULES.
configure_file(${DRIP_MAN_TEMPLATE} ${DRIP_MAN_PAGE} @ONLY)
