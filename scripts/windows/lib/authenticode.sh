# Sourced by the Windows packaging: Authenticode signatures (osslsigncode), so that Windows names
# the publisher when the installer or the program starts, rather than warning of an unknown one.

# Fails, saying why, unless CERT is a readable certificate file and KEY a private key file that
# only its owner can read.
windows_check_signing_files() {
  local cert="$1" key="$2"
  [ -f "$cert" ] || { echo "error: $cert: no such certificate file" >&2; return 1; }
  [ -f "$key" ] || { echo "error: $key: no such private key file" >&2; return 1; }
  case "$(stat -c %a "$key")" in
    ?00) ;;
    *) echo "error: $key: the signing key is readable by others (mode $(stat -c %a "$key")); chmod 600 it" >&2
       return 1 ;;
  esac
}

# Signs each FILE in place (SHA-256), with CERT (PEM, the chain up to the authority) and KEY
# (PEM, unencrypted). A file that cannot be signed is left as it was and the call fails.
windows_sign() {
  local cert="$1" key="$2" file
  shift 2
  for file in "$@"; do
    rm -f "$file.signed"
    if ! osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "Counter Demo" \
        -in "$file" -out "$file.signed" >/dev/null; then
      rm -f "$file.signed"
      echo "error: $file could not be signed" >&2
      return 1
    fi
    mv -f "$file.signed" "$file"
  done
}
