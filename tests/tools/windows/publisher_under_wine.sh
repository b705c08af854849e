#!/usr/bin/env bash
# The Windows counter-publish under Wine, run as a publisher runs it: a key pair, signatures that
# openssl (an independent Ed25519 implementation) verifies, a signed feed over a folder holding a
# Windows .zip and a Linux .tar.gz, the feed checked as the program checks it, and bad input
# refused with a message naming the file.
#
#   publisher_under_wine.sh WINE64 COUNTER_PUBLISH_EXE
set -euo pipefail
wine="$1"
tool="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/publisher-wine.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The tool is given paths relative to here: Wine maps the folder to one of its drives.
cd "$work"

failures=0
pass() { echo "ok: $1"; }
fail() {
  echo "FAILED: $1" >&2
  failures=$((failures + 1))
}
# Runs the tool; its exit code in $status, what it wrote in out/err (Windows line ends taken off).
publish() {
  status=0
  "$wine" "$tool" "$@" >out.raw 2>err.raw || status=$?
  tr -d '\r' <out.raw >out
  tr -d '\r' <err.raw >err
}
# expect_refusal DESCRIPTION TEXT TOOL_ARGUMENT...: exit code 1, TEXT on stderr, nothing on stdout.
expect_refusal() {
  local what="$1" text="$2"
  shift 2
  publish "$@"
  if [ "$status" -eq 1 ] && grep -qF -- "$text" err && [ ! -s out ]; then
    pass "$what"
  else
    fail "$what: exit $status, stdout '$(cat out)', stderr '$(cat err)' (expected '$text')"
  fi
}

# A key pair: the public key printed is the one openssl derives from the private key file.
publish generate-key --output release.pem
public_key="$(head -n 1 out)"
if [ "$status" -eq 0 ] && [[ "$public_key" =~ ^[0-9a-f]{64}$ ]]; then
  pass "generate-key prints a public key"
else
  fail "generate-key: exit $status, stdout '$(cat out)', stderr '$(cat err)'"
fi
openssl_key="$(openssl pkey -in release.pem -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n')"
[ "$openssl_key" = "$public_key" ] && pass "openssl reads the same key" ||
  fail "openssl derives $openssl_key from release.pem, the tool printed $public_key"
publish public-key release.pem
[ "$status" -eq 0 ] && [ "$(head -n 1 out)" = "$public_key" ] && pass "public-key" ||
  fail "public-key: exit $status, stdout '$(cat out)', stderr '$(cat err)'"
cp release.pem release.before
expect_refusal "generate-key never replaces a key" "release.pem" generate-key --output release.pem
cmp -s release.pem release.before && pass "the existing key is kept" || fail "release.pem was changed"

# A release for each platform, signed; openssl verifies the message the signature covers.
mkdir -p tree/bin www
printf 'program' >tree/bin/counter-demo.exe
(cd tree && zip -qrX ../www/counter-demo-1.0.0-windows-x86_64.zip bin)
tar -czf www/counter-demo-1.0.0-linux-x86_64.tar.gz -C tree bin
zip_file=www/counter-demo-1.0.0-windows-x86_64.zip
publish sign --key release.pem --output release.sig "$zip_file"
[ "$status" -eq 0 ] && pass "sign" || fail "sign: exit $status, stderr '$(cat err)'"
publish signed-message --output release.msg "$zip_file"
head -n 1 release.sig | base64 -d >release.sig.bin
openssl pkey -in release.pem -pubout -out public.pem
if openssl pkeyutl -verify -rawin -pubin -inkey public.pem -in release.msg -sigfile release.sig.bin >/dev/null; then
  pass "openssl verifies the tool's signature"
else
  fail "openssl does not verify the tool's signature"
fi
publish verify --public-key "$public_key" --signature-file release.sig "$zip_file"
[ "$status" -eq 0 ] && pass "verify" || fail "verify: exit $status, stdout '$(cat out)'"

# The feed lists both releases by the platform their names give, and checks as the program would.
publish generate-feed --key release.pem --archives www --url-prefix https://releases.invalid/ \
  --app-id org.counterdemo.counter --title "Counter Demo" www/appcast.xml
[ "$status" -eq 0 ] && pass "generate-feed" || fail "generate-feed: exit $status, stderr '$(cat err)'"
for platform in 'os="windows" arch="x86_64"' 'os="linux" arch="x86_64"'; do
  grep -qF "$platform" www/appcast.xml && pass "the feed lists $platform" ||
    fail "the feed has no download with $platform"
done
publish sign-feed --key release.pem www/appcast.xml
[ "$status" -eq 0 ] && [ -s www/appcast.xml.sig ] && pass "sign-feed" ||
  fail "sign-feed: exit $status, stderr '$(cat err)'"
publish check-feed --app-id org.counterdemo.counter --public-key "$public_key" www/appcast.xml
[ "$status" -eq 0 ] && pass "check-feed" || fail "check-feed: exit $status, $(cat out err)"
printf 'tampered' >>"$zip_file"
publish check-feed --app-id org.counterdemo.counter --public-key "$public_key" www/appcast.xml
[ "$status" -ne 0 ] && grep -qF "counter-demo-1.0.0-windows-x86_64.zip" out err &&
  pass "check-feed names a tampered download" ||
  fail "check-feed after tampering: exit $status, $(cat out err)"

# Bad keys: each named, nothing signed.
mkdir folder.pem
printf 'not a key\n' >garbage.pem
expect_refusal "a missing key" "missing.pem: cannot open private key" sign --key missing.pem "$zip_file"
expect_refusal "a folder for a key" "folder.pem: private key is not a file" sign --key folder.pem "$zip_file"
expect_refusal "a file that is no key" "garbage.pem: not an Ed25519 private key in PKCS#8" \
  sign --key garbage.pem "$zip_file"

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all checks passed"
