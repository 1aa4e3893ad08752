#!/usr/bin/env bash
# The images the publishing tests share, made by scripts/publish as a publisher makes them:
#   images.sh make DIR      a throwaway code-signing certificate and key (with a pass
#                           phrase in a file), the demo collection
#                           with files of the publisher's own beside the documents, and the
#                           signed images in DIR/first
#   images.sh again DIR     the same inputs once more, from a fresh build folder and with
#                           --collection a symbolic link to the folder, into DIR/again: both
#                           images must equal the first ones byte for byte
#   images.sh extract DIR   the ISO's tree (Rock Ridge) in DIR/medium, as a user copies it off
# The inputs come from the environment: DEMO_COLLECTION, PUBLISH_URL, PUBLISH_PUBLISHER and
# SOURCE_DATE_EPOCH. Needs root (scripts/publish builds in a chroot): skipped (77) otherwise.
set -uo pipefail
action=${1:?usage: images.sh make|again|extract DIR}
dir=${2:?no folder given}
root=$(cd "$(dirname "$0")/../.." && pwd)
name=proceedings
# shellcheck source=../needs_root.sh
. "$root/tests/needs_root.sh" "scripts/publish needs root (chroot)"

# One publishing run into DIR/$1 from the build folder DIR/build-$1, of the collection $2.
publish() {
  rm -rf "${dir:?}/$1"
  LAUNCHER_PUBLISH_BUILD="$dir/build-$1" "$root/scripts/publish" \
    --collection "$2" --url "${PUBLISH_URL:?}" --out "$dir/$1" --name "$name" \
    --publisher "${PUBLISH_PUBLISHER:?}" --sign-cert "$dir/keys/cert.pem" \
    --sign-key "$dir/keys/key.pem" --sign-pass-file "$dir/keys/pass" 2>"$dir/$1.log"
  local status=$?
  cat "$dir/$1.log" >&2
  [ "$status" -eq 0 ] || fail "scripts/publish failed (status $status)"
  for image in "$name.iso" "$name.zip"; do
    [ -s "$dir/$1/$image" ] || fail "scripts/publish made no $dir/$1/$image"
  done
}

case $action in
make)
  : "${SOURCE_DATE_EPOCH:?}"
  rm -rf "$dir/keys" "$dir/collection"
  mkdir -p "$dir/keys"
  # Valid from before the images' date (SOURCE_DATE_EPOCH, 2023) to a week from now, as
  # publish asks: self-signed through "openssl ca", which can set the start.
  keys="$dir/keys"
  : >"$keys/index.txt"
  echo 01 >"$keys/serial"
  cat >"$keys/ca.cnf" <<EOF
[ca]
default_ca = test
[test]
database = $keys/index.txt
new_certs_dir = $keys
serial = $keys/serial
default_md = sha256
policy = anything
x509_extensions = codesign
unique_subject = no
[anything]
commonName = supplied
[codesign]
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,codeSigning
EOF
  # The key behind a pass phrase, which publish reads from a file.
  printf 'pass phrase of the test\n' >"$keys/pass"
  openssl req -new -newkey rsa:3072 -passout "file:$keys/pass" -subj "/CN=Launcher test publisher" \
    -keyout "$keys/key.pem" -out "$keys/request.pem" 2>"$keys/openssl.log" &&
    openssl ca -batch -config "$keys/ca.cnf" -selfsign -keyfile "$keys/key.pem" \
      -passin "file:$keys/pass" -notext \
      -startdate 20230101000000Z -days 7 -in "$keys/request.pem" -out "$keys/cert.pem" \
      2>>"$keys/openssl.log" ||
    fail "openssl cannot make the certificate: $(tail -n 1 "$keys/openssl.log")"
  # A publisher's own notes: a README.txt in collection/ is not the medium's, and a folder.
  cp -R "${DEMO_COLLECTION:?}" "$dir/collection" || fail "no demo collection at $DEMO_COLLECTION"
  printf 'Сведения об издании\n' >"$dir/collection/README.txt"
  mkdir -p "$dir/collection/Материалы"
  printf 'Программа конференции\n' >"$dir/collection/Материалы/Программа.txt"
  publish first "$dir/collection"
  # They ship, each with its warning.
  for file in README.txt Материалы/Программа.txt; do
    grep -qxF "publish: warning: $dir/collection/$file: not in app/catalogue.tsv: it ships, but no tile opens it (--strict refuses it)" \
      "$dir/first.log" || fail "no warning for $file, which no tile opens"
  done
  ;;
again)
  rm -rf "${dir:?}/build-again" "$dir/collection-link"
  ln -s collection "$dir/collection-link"
  publish again "$dir/collection-link"
  for image in "$name.iso" "$name.zip"; do
    cmp "$dir/first/$image" "$dir/again/$image" ||
      fail "$image differs between two runs with the same inputs"
  done
  echo "images.sh: $name.iso and $name.zip are the same in both runs"
  ;;
extract)
  rm -rf "${dir:?}/medium"
  xorriso -osirrox on -indev "$dir/first/$name.iso" -extract / "$dir/medium" \
    >"$dir/extract.log" 2>&1 || fail "cannot extract the ISO: $(tail -n 1 "$dir/extract.log")"
  ;;
*)
  fail "unknown action $action"
  ;;
esac
