# Sourced by the set-up scripts: one line when a step starts and one with the time it took, so
# that a long step (apt, a cold build) never looks like a hang.
step() {
  local name="$1" started=$SECONDS
  shift
  echo "[$(date +%T)] $name…"
  "$@"
  echo "[$(date +%T)] $name: done in $((SECONDS - started)) s"
}
