#!/usr/bin/env bash
# Three releases of the counter program made from real builds, each update measured through the
# whole archive and through a delta (updater_delta_bench): one that changes only the program's
# code, one that changes a font, one that changes everything. docs/benchmarks.md has the figures.
#
#   bench/updater/delta_bench.sh BUILD_DIR OTHER_BUILD_DIR [RUNS]
#
# BUILD_DIR is a build of this tree with updater_delta_bench built; OTHER_BUILD_DIR a build of
# other code (another commit) with the same settings, whose programs stand for a new version's.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR OTHER_BUILD_DIR [RUNS]" >&2; exit 2; }
build=$(realpath "$1")
other=$(realpath "$2")
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tree a release archive holds, stripped as the packages are.
cmake --install "$build" --component program --prefix "$work/1.0.0" --strip >/dev/null
fonts=$(dirname "$(find "$work/1.0.0/share" -name Roboto-Regular.ttf | head -n 1)")
fonts=${fonts#"$work/1.0.0/"}
# The program the helper starts: a stand-in that reports its start at once, the same in every
# tree, so that the figures are the updater's own; the program's own start is the same either way.
cat >"$work/1.0.0/bin/report-start" <<'SCRIPT'
#!/bin/sh
[ -n "$UPDATER_HEALTH_MARKER" ] && : >"$UPDATER_HEALTH_MARKER"
SCRIPT
chmod 755 "$work/1.0.0/bin/report-start"

# Another build's program, stripped, in place of a tree's.
take_program() {
  strip --strip-unneeded -o "$1/bin/$2" "$other/$3"
}

cp -a "$work/1.0.0" "$work/program"
take_program "$work/program" counter_demo app/counter_demo

# A new version of one font: Roboto Regular's file replaced by another face of the family.
cp -a "$work/1.0.0" "$work/font"
cp /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Italic.ttf \
  "$work/font/$fonts/Roboto-Regular.ttf"

# Every file new: the programs and helpers of the other build, the Roboto faces by others, the
# icon font changed throughout, the desktop entry and icon edited.
cp -a "$work/1.0.0" "$work/everything"
take_program "$work/everything" counter_demo app/counter_demo
take_program "$work/everything" updater_install_helper updater/updater_install_helper
take_program "$work/everything" updater_check_helper updater/updater_check_helper
roboto=/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF
cp "$roboto/Roboto-Italic.ttf" "$work/everything/$fonts/Roboto-Regular.ttf"
cp "$roboto/Roboto-LightItalic.ttf" "$work/everything/$fonts/Roboto-Light.ttf"
cp "$roboto/Roboto-MediumItalic.ttf" "$work/everything/$fonts/Roboto-Medium.ttf"
python3 - "$work/everything/$fonts/MaterialIcons-Regular.ttf" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
for at in range(0, len(data), 97):
    data[at] ^= 0x5a
open(path, 'wb').write(data)
PY
find "$work/everything/share" \( -name '*.desktop' -o -name '*.svg' \) -exec sh -c 'echo "<!-- 2 -->" >>"$1"' _ {} \;

for release in program font everything; do
  echo "== $release"
  "$build/bench/updater/updater_delta_bench" "$work/1.0.0" "$work/$release" bin/report-start "$runs"
done
