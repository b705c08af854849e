#!/usr/bin/env bash
# Makes a release of the counter program into a folder ready to serve: builds the program at the
# given version, packages it (.tar.gz for the updater, .deb, and with --windows the Windows .zip),
# and writes and signs the feed.
# docs/publishing.md describes the steps and the folder.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: scripts/make-release.sh --version VERSION --key KEY_FILE --url-prefix URL --out FOLDER
                               [--build-dir FOLDER] [--feed-name NAME] [--notes FILE]
                               [--public-keys "HEX [HEX...]"] [--app-id ID] [--valid-days DAYS]
                               [--ca-file PEM_FILE] [--windows]
                               [--authenticode-cert PEM_FILE --authenticode-key PEM_FILE]
                               [--previous-archives "FILE [FILE...]"] [--deltas N]

  --version      the new release's version, e.g. 1.0.1
  --key          the private key (PKCS#8 PEM, mode 0600) that signs the archive and the feed
  --url-prefix   the https:// folder address the release folder is served at
  --out          the release folder; an existing feed in it is kept and added to
  --build-dir    where to build (default: FOLDER/../build-release); reused when it exists
  --feed-name    the feed's file name (default: appcast.xml)
  --notes        a plain-text file of release notes
  --public-keys  keys the new build trusts (default: the public key of --key)
  --app-id       the application id (default: the build's COUNTER_APP_ID)
  --valid-days   the feed expires this many days from now (default: 90)
  --ca-file      certificate authorities the new build trusts for the feed's host instead of
                 the system's (for a host with a private authority, e.g. a test server)
  --windows      also cross-build the program for Windows x86-64 and serve its .zip, and its
                 installer for first installs beside it (needs the Windows dependency prefix:
                 scripts/windows/build-deps.sh)
  --authenticode-cert, --authenticode-key
                 with --windows: sign the Windows executables and the installer with this
                 code-signing certificate (PEM, with its chain) and its private key (PEM, not
                 encrypted, readable by its owner only)
  --previous-archives
                 earlier releases' .tar.gz archives to make deltas from, besides those in the
                 release folder (they are read, not served)
  --deltas       deltas to the new Linux archive from this many of the newest earlier releases
                 (default: 3; 0: none)
USAGE
}

fail() {
  echo "make-release: $*" >&2
  exit 1
}

version="" key="" url_prefix="" out="" build_dir="" feed_name="appcast.xml" notes=""
public_keys="" app_id="" valid_days="" ca_file="" windows="" authenticode_cert=""
authenticode_key="" previous_archives="" deltas=""
while [ $# -gt 0 ]; do
  case "$1" in
    --version) version="${2:-}"; shift 2 ;;
    --key) key="${2:-}"; shift 2 ;;
    --url-prefix) url_prefix="${2:-}"; shift 2 ;;
    --out) out="${2:-}"; shift 2 ;;
    --build-dir) build_dir="${2:-}"; shift 2 ;;
    --feed-name) feed_name="${2:-}"; shift 2 ;;
    --notes) notes="${2:-}"; shift 2 ;;
    --public-keys) public_keys="${2:-}"; shift 2 ;;
    --app-id) app_id="${2:-}"; shift 2 ;;
    --valid-days) valid_days="${2:-}"; shift 2 ;;
    --ca-file) ca_file="${2:-}"; shift 2 ;;
    --windows) windows=1; shift ;;
    --authenticode-cert) authenticode_cert="${2:-}"; shift 2 ;;
    --authenticode-key) authenticode_key="${2:-}"; shift 2 ;;
    --previous-archives) previous_archives="${2:-}"; shift 2 ;;
    --deltas) deltas="${2:-}"; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; echo "make-release: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
if [ -z "$version" ] || [ -z "$key" ] || [ -z "$url_prefix" ] || [ -z "$out" ]; then
  usage >&2
  echo "make-release: --version, --key, --url-prefix and --out are required" >&2
  exit 2
fi
case "$url_prefix" in https://*) ;; *) fail "--url-prefix '$url_prefix' is not an https:// address" ;; esac
[ -f "$key" ] || fail "$key: no such private key file"
[ -z "$notes" ] || [ -f "$notes" ] || fail "$notes: no such release notes file"
[ -z "$ca_file" ] || [ -f "$ca_file" ] || fail "$ca_file: no such certificate file"
if [ -n "$authenticode_cert$authenticode_key" ]; then
  [ -n "$authenticode_cert" ] && [ -n "$authenticode_key" ] ||
    fail "--authenticode-cert and --authenticode-key go together"
  [ -n "$windows" ] || fail "--authenticode-cert and --authenticode-key sign the Windows release: add --windows"
fi

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -n "$windows" ]; then
  # Said before the Linux build rather than after it.
  source "$source_dir/scripts/windows/lib/prefix.sh"
  windows_require_prefix "${windows_needed_libraries[@]}" || exit 1
  if [ -n "$authenticode_cert" ]; then
    source "$source_dir/scripts/windows/lib/authenticode.sh"
    windows_check_signing_files "$authenticode_cert" "$authenticode_key" || exit 1
    authenticode_cert="$(realpath "$authenticode_cert")"
    authenticode_key="$(realpath "$authenticode_key")"
  fi
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
build_dir="${build_dir:-$out/../build-release}"
url_prefix="${url_prefix%/}/"

# The build: the program at the new version, trusting the release key, reading the feed at its
# address in the release folder. The tool is built in the same tree, so it matches the sources.
# The CA file is always given (empty: the system's), so a reused build forgets an earlier one.
options=(-DCMAKE_BUILD_TYPE=Release -DCOUNTER_BUILD_TESTS=OFF -DCOUNTER_BUILD_BENCHMARKS=OFF
  "-DCMAKE_PROJECT_CounterDemo_INCLUDE=$source_dir/packaging/release-version.cmake"
  "-DCOUNTER_RELEASE_VERSION=$version" "-DCOUNTER_FEED_URL=${url_prefix}${feed_name}"
  "-DCOUNTER_UPDATE_CA_FILE=$ca_file")
[ -z "$app_id" ] || options+=("-DCOUNTER_APP_ID=$app_id")
cmake -S "$source_dir" -B "$build_dir" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build_dir" --target counter_publish
publish="$build_dir/tools/publisher/counter-publish"
if [ -z "$public_keys" ]; then
  public_keys="$("$publish" public-key "$key")"
fi
cmake -S "$source_dir" -B "$build_dir" "-DCOUNTER_UPDATE_PUBLIC_KEYS=$public_keys" >/dev/null
# Everything CPack installs: the program, the install and check helpers beside it, the fonts, the
# tool.
cmake --build "$build_dir"
app_id="$(sed -n 's/^COUNTER_APP_ID:STRING=//p' "$build_dir/CMakeCache.txt")"

# The packages, made apart from the release folder so that a failure leaves the folder as it was.
packages="$build_dir/release-packages"
rm -rf "$packages"
(cd "$build_dir" && cpack -B "$packages" >/dev/null)
archive="$packages/counter-demo-$version-linux-$(uname -m | sed 's/aarch64/arm64/').tar.gz"
[ -f "$archive" ] || fail "cpack made no $archive"
# The Windows build: the same options, cross-compiled in a folder of its own beside the Linux one.
if [ -n "$windows" ]; then
  windows_archive="$packages/counter-demo-$version-windows-x86_64.zip"
  windows_installer="$packages/counter-demo-$version-windows-x86_64-installer.exe"
  package_options=(--installer "$windows_installer")
  [ -z "$authenticode_cert" ] || package_options+=(--sign "$authenticode_cert" "$authenticode_key")
  WINDOWS_BUILD_DIR="$build_dir-windows" bash "$source_dir/scripts/windows/build.sh" \
    "${options[@]}" "-DCOUNTER_UPDATE_PUBLIC_KEYS=$public_keys"
  bash "$source_dir/scripts/windows/package.sh" "$build_dir-windows" "$windows_archive" \
    "${package_options[@]}"
fi

# The release is put together in a staging folder beside the served files and moved in only once
# its feed is signed and checked: a run that fails leaves the served folder as it was.
staging=$(mktemp -d "$out/.release-staging.XXXXXX")
trap 'rm -rf "$staging"' EXIT
find "$out" -maxdepth 1 -type f -exec cp -p {} "$staging/" \;
new_files=("$(basename "$archive")")
cp "$archive" "$staging/"
if [ -n "$windows" ]; then
  # The feed lists the .zip, which the updater swaps in; the installer is for first installs.
  cp "$windows_archive" "$windows_installer" "$staging/"
  new_files+=("$(basename "$windows_archive")" "$(basename "$windows_installer")")
fi
# The program's Debian package is served beside the archive; the publisher's (counter-publish)
# stays in the build folder, for whoever makes releases.
for deb in "$packages"/counter-demo_*.deb; do
  cp "$deb" "$staging/"
  new_files+=("$(basename "$deb")")
done
if [ -n "$notes" ]; then
  cp "$notes" "$staging/counter-demo-$version.txt"
  new_files+=("counter-demo-$version.txt")
fi
feed="$staging/$feed_name"
generate=("$publish" generate-feed --key "$key" --archives "$staging" --url-prefix "$url_prefix"
  --app-id "$app_id" --title "Counter Demo")
[ -z "$valid_days" ] || generate+=(--valid-days "$valid_days")
[ -z "$deltas" ] || generate+=(--deltas "$deltas")
for earlier in $previous_archives; do
  [ -f "$earlier" ] || fail "--previous-archives: $earlier is not a file"
  generate+=(--earlier "$earlier")
done
"${generate[@]}" "$feed"
# The deltas generate-feed wrote beside the new archive are served with it.
for delta in "$staging"/*.delta; do
  if [ -e "$delta" ] && [ ! -e "$out/$(basename "$delta")" ]; then
    new_files+=("$(basename "$delta")")
  fi
done
"$publish" sign-feed --key "$key" "$feed"
check=("$publish" check-feed --app-id "$app_id" "$feed")
for public_key in $public_keys; do check+=(--public-key "$public_key"); done
for earlier in $previous_archives; do check+=(--earlier "$earlier"); done
"${check[@]}"

# Downloads first, the feed last: a reader never sees a feed naming files that are not there yet.
for file in "${new_files[@]}"; do mv -f "$staging/$file" "$out/$file"; done
mv -f "$feed.sig" "$out/$feed_name.sig"
mv -f "$feed" "$out/$feed_name"
echo "release $version ready to serve from $out"
echo "the publisher's tool as a Debian package: $(ls "$packages"/counter-publish_*.deb)"
