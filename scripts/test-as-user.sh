#!/usr/bin/env bash
# Runs again, as an ordinary user made for the purpose, the tests whose outcome depends on who
# runs them: the check helper's sandbox (the probe and the real helper), the private folders, and
# installing. The main suite runs them as whoever runs it, root in CI. Needs root, to make the
# user; run by an ordinary user it has nothing to add and says so. The build is scripts/build.sh's
# (or $BUILD_DIR), which the user must be able to read.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
user=counter-test

if [ "$(id -u)" -ne 0 ]; then
  echo "run by $(id -un), not root: the main suite already ran these as an ordinary user"
  exit 0
fi
if ! id -u "$user" >/dev/null 2>&1; then
  useradd --system --user-group --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chown "$user:$user" "$work"

# Only the user's own groups, a clean environment, and a home and temporary folder of its own.
as_user() {
  setpriv --reuid="$user" --regid="$user" --init-groups --reset-env -- \
    env HOME="$work" TMPDIR="$work" "$@"
}

failed=0
run() {
  local test="$1" filter="$2"
  echo "--- $test ($filter) as $user"
  if ! (cd "$work" && as_user "$build/tests/updater/$test" --gtest_filter="$filter" --gtest_brief=1); then
    failed=1
  fi
}
run updater_sandbox_tests '*'
run updater_check_helper_tests 'RealHelperTest.*'
run updater_shared_instance_tests 'PrivateFolder.*:UserFolders.*'
run updater_install_tests '*'
exit "$failed"
