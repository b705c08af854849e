#!/usr/bin/env bash
# Installs what building, running, testing and packaging need on Debian 12 (a minimal root
# included). Does nothing when all is there; otherwise apt's own progress is shown.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/steps.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/apt_install.sh"

packages=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libcairo2-dev libpango1.0-dev libx11-dev libxtst-dev
  # The accessibility bridge (GDBus, and the protocol's constants from libatspi2.0-dev's header),
  # and what its test runs: a session bus, the accessibility bus and registry, and a reader's
  # client library.
  libglib2.0-dev libatspi2.0-dev dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  fonts-roboto fonts-material-design-icons-iconfont
  libcurl4-openssl-dev libpugixml-dev libsodium-dev libarchive-dev
  # Deltas between releases: zstd's patching from an earlier file.
  libzstd-dev
  # The check helper's seccomp filter.
  libseccomp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-utils nginx-light openssl ca-certificates libssl-dev
  # A light window manager, for the test that the updater's windows stand above the page.
  openbox
  # The install's crash sweep stops and fails the install helper's calls one by one.
  strace
  # The example's check (scripts/check-example.sh) picks a free port with it.
  python3
  # Packaging: CPack's .deb generator runs `file` on what it packs; lintian checks the result.
  file lintian
  # Fuzzing, sanitizers and lint (.ci/run).
  clang libclang-rt-14-dev llvm clang-format clang-tidy
)

install_missing_packages "${packages[@]}"
