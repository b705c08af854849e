# Sourced by the set-up scripts. install_missing_packages PACKAGE... installs, through sudo when
# not root, those of the Debian packages named that are not installed yet, and does nothing when
# all are. Needs steps.sh.

install_missing_packages() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  # On a terminal apt draws its progress bars; in a log, one line per package is enough.
  local quiet=()
  [ -t 1 ] || quiet=(-q)
  export DEBIAN_FRONTEND=noninteractive
  echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
  step "apt-get update" "${sudo[@]}" apt-get "${quiet[@]}" update
  step "apt-get install (${#missing[@]} packages and what they need)" \
    "${sudo[@]}" apt-get "${quiet[@]}" install -y --no-install-recommends "${missing[@]}"
}
