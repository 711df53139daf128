#!/usr/bin/env bash
# Checks a release (scripts/release) as a site's IT department would:
#  1. the same commit built a second time, from a clone in another folder,
#     later, without ccache, gives byte-identical unsigned packages
#     (diffoscope shows any difference, and the test fails);
#  2. every bill of materials is valid CycloneDX 1.5 JSON and names what it
#     must: Qt with its version for the Windows packages, and SQLite,
#     OpenSSL and libmosquitto with theirs when the programs link them
#     (whose licences the packages then hold), each dependency for the .deb;
#  3. signed with a certificate and an OpenPGP key made here, every signed
#     file verifies (osslsigncode verify, gpg --verify), and the signed
#     installer and MSI still install, run and uninstall under Wine.
#
#   tests/release/release_test.sh     (as root; scripts/test runs it last)
#
# The first build is the one in NIMBREL_BUILD_DIR (default build/), whose
# folders scripts/test has built already; the second goes into
# NIMBREL_BUILD_DIR/reproduce, from scratch.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build_root=${NIMBREL_BUILD_DIR:-$root/build}
second_root=$build_root/reproduce
"$root/scripts/install-deps" python3-jsonschema diffoscope-minimal osslsigncode gnupg openssl unzip msitools \
  softhsm2 libengine-pkcs11-openssl
fail() { echo "FAILED: $*" >&2; exit 1; }
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
scratch=$(mktemp -d /tmp/nimbrel-release.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
seconds() { date +%s; }

echo "=== first release build (in $build_root) ==="
start=$(seconds)
"$root/scripts/release" | tee "$scratch/first.log"
first=$build_root/release-$version
# Without a key: unsigned, and saying so.
grep -q '^UNSIGNED: no Authenticode key' "$scratch/first.log" || fail "the release without a key does not say it is unsigned"
grep -q '^UNSIGNED: no OpenPGP key' "$scratch/first.log" || fail "the release without a key does not say SHA256SUMS is unsigned"
[ ! -e "$first/SHA256SUMS.asc" ] || fail "the release without a key has SHA256SUMS.asc"
if osslsigncode verify -in "$first/nimbrel-config-$version-x64.msi" >/dev/null 2>&1; then
  fail "the MSI of the release without a key carries a signature"
fi
echo "first release: $(( $(seconds) - start )) s"

# The second build starts from nothing: a clone of the commit in another
# folder (a checkout with uncommitted changes is built in place, or the two
# could not agree), build folders of its own, no compiler cache, and a later
# time than the first (the clock must not reach the packages).
echo "=== second release build (in $second_root) ==="
start=$(seconds)
rm -rf "$second_root"
mkdir -p "$second_root"
source=$root
if [ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  source=$second_root/source
  git clone --quiet --shared --no-checkout "$root" "$source"
  git -C "$source" checkout --quiet --detach "$(git -C "$root" rev-parse HEAD)"
else
  echo "The checkout has uncommitted changes: the second build uses it too, from another build folder."
fi
sleep 1
CCACHE_DISABLE=1 NIMBREL_BUILD_DIR=$second_root/build "$source/scripts/release"
second=$second_root/build/release-$version
echo "second release: $(( $(seconds) - start )) s"

echo "=== the two builds compared ==="
first_files=$(cd "$first" && ls)
[ "$first_files" = "$(cd "$second" && ls)" ] || fail "the two releases hold different files: $first_files"
differ=()
for file in $first_files; do
  if cmp -s "$first/$file" "$second/$file"; then
    echo "  identical: $file"
  else
    echo "  DIFFERENT: $file"
    differ+=("$file")
  fi
done
if [ ${#differ[@]} != 0 ]; then
  for file in "${differ[@]}"; do
    echo "--- diffoscope $file (first 200 lines) ---"
    timeout 600 diffoscope --no-progress --text - "$first/$file" "$second/$file" 2>&1 | head -n 200 || true
  done
  fail "the second build differs from the first in: ${differ[*]}"
fi
(cd "$first" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not match the files"
listed=$(cut -c67- "$first/SHA256SUMS" | LC_ALL=C sort)
[ "$listed" = "$(cd "$first" && ls | grep -vx SHA256SUMS | LC_ALL=C sort)" ] || fail "SHA256SUMS does not list every file"

echo "=== bills of materials ==="
qt_version=$(dpkg-query -W -f='${Version}' "qt6-base-dev:$(dpkg --print-architecture)")
/usr/bin/python3 "$here/check_sboms.py" "$here/cyclonedx" "$first" "${qt_version%%+*}" \
  "$build_root/windows/libraries-description.txt" "$build_root/windows/windows-libraries.txt"

echo "=== signed release ==="
# A code-signing certificate and an OpenPGP key of this test's own.
openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 2 -subj "/CN=Nimbrel release test" \
  -addext extendedKeyUsage=codeSigning -keyout "$scratch/key.pem" -out "$scratch/cert.pem" 2>/dev/null
export GNUPGHOME=$scratch/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-generate-key "Nimbrel release test <release-test@nimbrel.invalid>" \
  ed25519 sign 1d 2>/dev/null
fingerprint=$(gpg --batch --with-colons --list-keys release-test@nimbrel.invalid | awk -F: '/^fpr:/ {print $10; exit}')
start=$(seconds)
NIMBREL_BUILD_DIR=$second_root/build "$source/scripts/release" --sign-cert "$scratch/cert.pem" \
  --sign-key "$scratch/key.pem" --gpg-key "$fingerprint" | tee "$scratch/signed.log"
echo "signed release (packaging again and signing): $(( $(seconds) - start )) s"
grep -q '^UNSIGNED' "$scratch/signed.log" && fail "the signed release says it is unsigned"
signed=$second
gpg --batch --verify "$signed/SHA256SUMS.asc" "$signed/SHA256SUMS" || fail "gpg --verify SHA256SUMS"
(cd "$signed" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS of the signed release does not match"

verify() {  # FILE...: each carries a valid Authenticode signature by the test's certificate
  local file
  for file in "$@"; do
    osslsigncode verify -CAfile "$scratch/cert.pem" -in "$file" >"$scratch/verify.log" 2>&1 ||
      { cat "$scratch/verify.log" >&2; fail "osslsigncode verify $file"; }
    echo "  signature verified: ${file#"$scratch"/}"
  done
}
installer=$signed/nimbrel-config-$version-win64.exe
msi=$signed/nimbrel-config-$version-x64.msi
verify "$installer" "$msi"
unzip -q "$signed/nimbrel-config-$version-win64.zip" -d "$scratch/zip"
mapfile -t zipped < <(find "$scratch/zip" -name '*.exe' | sort)
[ ${#zipped[@]} = 3 ] || fail "the ZIP holds ${#zipped[@]} programs, not 3"
verify "${zipped[@]}"
msiextract --directory "$scratch/msi" "$msi" >/dev/null
mapfile -t packed < <(find "$scratch/msi" -name '*.exe' | sort)
[ ${#packed[@]} = 3 ] || fail "the MSI holds ${#packed[@]} programs, not 3"
verify "${packed[@]}"

# The key may be in a PKCS#11 token instead of a file: SoftHSM's, here.
unzip -q -j "$first/nimbrel-config-$version-win64.zip" '*/nimbrel.exe' -d "$scratch/pkcs11"
export SOFTHSM2_CONF=$scratch/pkcs11/softhsm2.conf
mkdir "$scratch/pkcs11/tokens"
echo "directories.tokendir = $scratch/pkcs11/tokens" >"$SOFTHSM2_CONF"
softhsm2-util --init-token --free --label nimbrel --so-pin 1234 --pin 5678 >/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$scratch/key.pem" -out "$scratch/pkcs11/key.pem"
softhsm2-util --import "$scratch/pkcs11/key.pem" --token nimbrel --label signing --id 01 --pin 5678 >/dev/null
echo 5678 >"$scratch/pkcs11/pin"
NIMBREL_SIGN_CERT=$scratch/cert.pem NIMBREL_SIGN_KEY='pkcs11:token=nimbrel;object=signing;type=private' \
  NIMBREL_SIGN_PKCS11_MODULE=/usr/lib/softhsm/libsofthsm2.so NIMBREL_SIGN_PASS_FILE=$scratch/pkcs11/pin \
  "$root/packaging/windows/authenticode-sign" "$scratch/pkcs11/nimbrel.exe" || fail "signing with a PKCS#11 key"
verify "$scratch/pkcs11/nimbrel.exe"

# Installed under Wine from the signed installer and MSI, in a network
# namespace of their own (nothing here opens a socket): the programs the
# installer puts in place and its uninstaller are signed, nimbrel.exe runs,
# and uninstalling leaves no file behind.
in_wine() {  # COMMAND: run in $scratch/prefix, to the end
  WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    unshare --net -- sh -c "$1; status=\$?; wineserver --wait; exit \$status" </dev/null
}
# The prefix scripts/build-windows prepared for the tests, or a new one.
template=$build_root/windows/wineprefix
if [ ! -f "$template/system.reg" ]; then
  template=$scratch/template
  WINEPREFIX=$template WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    unshare --net -- sh -c 'wineboot --init; wineserver --wait' </dev/null >/dev/null 2>&1 || true
  [ -f "$template/system.reg" ] || fail "Wine could not make a prefix in $template"
fi
rm -rf "$scratch/prefix"
cp -a "$template" "$scratch/prefix"
folder=$scratch/prefix/drive_c/NimbrelTest
in_wine "wine '$installer' /S /NIMBREL_FIREWALL=0 '/D=C:\\NimbrelTest'" || fail "the signed installer failed"
[ -f "$folder/Uninstall.exe" ] || fail "the signed installer installed no uninstaller"
verify "$folder/Uninstall.exe" "$folder"/bin/*.exe
in_wine "wine 'C:\\NimbrelTest\\bin\\nimbrel.exe' --version" >"$scratch/version.txt" 2>&1 ||
  { cat "$scratch/version.txt" >&2; fail "the installed nimbrel.exe --version"; }
in_wine "wine 'C:\\NimbrelTest\\Uninstall.exe' /S" || fail "the signed uninstaller failed"
# The uninstaller runs from a copy of itself, which Wine's server waits for.
[ -z "$(find "$folder" -type f 2>/dev/null)" ] || fail "the uninstaller left: $(find "$folder" -type f)"
echo "  the signed installer installs and uninstalls under Wine"

rm -rf "$scratch/prefix"
cp -a "$template" "$scratch/prefix"
msi_folder="$scratch/prefix/drive_c/Program Files/Nimbrel Configuration Tool"
in_wine "wine msiexec /i 'Z:$msi' /qn NIMBREL_FIREWALL=0" || fail "the signed MSI did not install"
verify "$msi_folder"/bin/*.exe
in_wine "wine msiexec /x 'Z:$msi' /qn" || fail "the signed MSI did not uninstall"
[ -z "$(find "$msi_folder" -type f 2>/dev/null)" ] || fail "uninstalling the MSI left: $(find "$msi_folder" -type f)"
echo "  the signed MSI installs and uninstalls under Wine"
rm -rf "$scratch/prefix"

echo "The release is reproducible, its bills of materials are valid, and its signatures verify."
