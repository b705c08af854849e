# The libraries the updater's static libraries link, as imported targets: for the updater's own
# build and for programs that link the installed updater, which need them too. pugixml reads the
# feed. libcurl and libsodium are loaded when first used, so a program links neither.
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
