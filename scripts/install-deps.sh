#!/usr/bin/env bash
# Installs what building, running, testing and packaging need on Debian 12 (a minimal root
# included). Does nothing when all is there; otherwise apt's own progress is shown.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/steps.sh"

packages=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libcairo2-dev libpango1.0-dev libx11-dev libxtst-dev
  # The accessibility bridge (GDBus), and what its test runs: a session bus, the accessibility bus
  # and registry, and a reader's client library.
  libglib2.0-dev dbus at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  fonts-roboto fonts-material-design-icons-iconfont
  libcurl4-openssl-dev libpugixml-dev libsodium-dev libarchive-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick x11-utils nginx-light openssl ca-certificates libssl-dev
  # Packaging: CPack's .deb generator runs `file` on what it packs; lintian checks the result.
  file lintian
  # Fuzzing, sanitizers and lint (.ci/run).
  clang libclang-rt-14-dev llvm clang-format clang-tidy
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
# On a terminal apt draws its progress bars; in a log, one line per package is enough.
quiet=()
[ -t 1 ] || quiet=(-q)
export DEBIAN_FRONTEND=noninteractive
echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
step "apt-get update" "${sudo[@]}" apt-get "${quiet[@]}" update
step "apt-get install (${#missing[@]} packages and what they need)" \
  "${sudo[@]}" apt-get "${quiet[@]}" install -y --no-install-recommends "${missing[@]}"
