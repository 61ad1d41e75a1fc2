# Sourced by the tests that install: `cmake --install` and CPack write the build
# folder's install_manifest.txt, the list a user uninstalls by, so the tests put
# back what was there (they hold a ctest lock on it meanwhile).
keep_manifest() {
  manifest=$1/install_manifest.txt
  kept=$(mktemp)
  had_manifest=false
  [ -f "$manifest" ] && cp -p "$manifest" "$kept" && had_manifest=true
  trap restore_manifest EXIT
}
restore_manifest() {
  if $had_manifest; then mv -f "$kept" "$manifest"; else rm -f "$manifest" "$kept"; fi
  [ -z "${scratch:-}" ] || rm -rf "$scratch"
}
