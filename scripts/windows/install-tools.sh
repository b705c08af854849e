#!/usr/bin/env bash
# Installs what cross-building for Windows and testing under Wine need, beyond what
# scripts/install-deps.sh installs for Linux. Kept apart so the Linux set-up stays quick.
# Does nothing when all is there.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../lib/steps.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../lib/apt_install.sh"

packages=(
  # The cross compilers: the -posix variants have std::thread and std::mutex.
  mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  # Fetching and building the libraries' Debian sources (scripts/windows/build-deps.sh).
  dpkg-dev xz-utils meson ninja-build cmake pkg-config python3 autoconf automake libtool
  autopoint gettext gperf bison flex make
  # Running and testing the Windows programs.
  wine64 xvfb xauth xdotool imagemagick zip unzip
  # The installer (NSIS), its icon (drawn from the SVG), Authenticode signatures.
  nsis osslsigncode librsvg2-bin
)

install_missing_packages "${packages[@]}"
