#!/usr/bin/env bash
# Makes the Debian package of a build folder, unpacks it with dpkg -x into a
# scratch folder and runs its programs from there (only what opens no
# socket: --help and --version), then checks it as Debian's tools do.
# Usage: package_test.sh [--emulator EMULATOR] BUILD_DIR PROGRAM...
# (EMULATOR runs a cross build's programs, such as qemu-aarch64.)
set -euo pipefail
emulator=()
if [ "${1:-}" = --emulator ]; then
  emulator=("$2"); shift 2
fi
build=$1; shift
programs=("$@")
scratch=$(mktemp -d /tmp/nimbrel-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in lintian desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps installs it)"
done

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libstdc++6 libqt6widgets6 libqt6svg6; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library"
done

root=$scratch/root
dpkg -x "$deb" "$root"
for program in "${programs[@]}"; do
  [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is missing"
done
for file in usr/share/applications/nimbrel-config.desktop \
            usr/share/icons/hicolor/scalable/apps/nimbrel-config.svg \
            usr/share/icons/hicolor/16x16/apps/nimbrel-config.png \
            usr/share/icons/hicolor/256x256/apps/nimbrel-config.png; do
  [ -s "$root/$file" ] || fail "$file is missing"
done

# The dynamic loader lists the libraries, as ldd has it do; under an
# emulator only the program's loader may see the request.
libraries() {
  if [ ${#emulator[@]} = 0 ]; then
    LD_LIBRARY_PATH= ldd "$1"
  else
    LD_LIBRARY_PATH= "${emulator[@]}" -E LD_TRACE_LOADED_OBJECTS=1 "$1"
  fi
}
for program in "${programs[@]}"; do
  listed=$(libraries "$root/usr/bin/$program") || fail "the libraries of $program could not be listed"
  missing=$(grep 'not found' <<<"$listed" || true)
  [ -z "$missing" ] || fail "$program needs libraries that are not installed: $missing"
done
# --help opens no socket and, for nimbrel-config, no window.
for program in nimbrel-sim nimbrel-config; do
  help=$(DISPLAY= WAYLAND_DISPLAY= "${emulator[@]}" "$root/usr/bin/$program" --help) ||
    fail "$program --help exited with $?"
  [[ "$help" == "Usage: $program"* ]] || fail "$program --help printed: ${help:0:200}"
done
if [[ " ${programs[*]} " == *" nimbrel "* ]]; then
  version=$("${emulator[@]}" "$root/usr/bin/nimbrel" --version) || fail "nimbrel --version exited with $?"
  [ -n "$version" ] || fail "nimbrel --version printed nothing"
  echo "nimbrel --version: $version"
fi

# Debian's own checks: lintian on the package (info tags are shown, not
# counted), the desktop entry without hints, the AppStream metadata.
lintian --display-info --fail-on error,warning "$deb" 2>"$scratch/lintian.err" | tee "$scratch/lintian.out" ||
  { cat "$scratch/lintian.err" >&2; fail "lintian reports errors or warnings"; }
! grep -q '^[EW]: ' "$scratch/lintian.out" || fail "lintian reports errors or warnings"
hints=$(desktop-file-validate "$root/usr/share/applications/nimbrel-config.desktop" 2>&1) ||
  fail "desktop-file-validate: $hints"
[ -z "$hints" ] || fail "desktop-file-validate: $hints"
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
[ ${#metainfo[@]} = 1 ] && [ -f "${metainfo[0]}" ] || fail "expected one metainfo file, found: ${metainfo[*]}"
verdict=$(appstreamcli validate --no-net --no-color "${metainfo[0]}" 2>&1) ||
  fail "appstreamcli validate: $verdict"
echo "$verdict"
! grep -q '^[EWI]: ' <<<"$verdict" || fail "appstreamcli validate: $verdict"
grep -q '<launchable type="desktop-id">nimbrel-config.desktop</launchable>' "${metainfo[0]}" ||
  fail "the metainfo file does not launch nimbrel-config.desktop"

# The changelog's latest entry is the package's version.
changelog=$root/usr/share/doc/nimbrel-config/changelog.gz
latest=$(zcat "$changelog" | head -n 1)
[[ "$latest" == "nimbrel-config ($(dpkg-deb -f "$deb" Version)) "* ]] || fail "changelog starts with: $latest"

# Every manual page holds each line of its program's --help, and nimbrel's
# each line of every command's --help too (headings aside, which become
# sections, and the usage line, which becomes the synopsis).
page_lacks() {  # PAGE_ROFF HELP_TEXT: prints the first help line not in the page
  local line roff_line
  while IFS= read -r line; do
    [[ -z "${line// /}" || "$line" =~ ^[A-Z][A-Za-z\ ,\;\(\)]*:$ || "$line" == "Usage: "* ]] && continue
    roff_line=${line//\\/\\e}
    roff_line=${roff_line//-/\\-}
    [[ "$roff_line" == [.\']* ]] && roff_line="\\&$roff_line"
    grep -qxF -- "$roff_line" <<<"$1" || { echo "$line"; return; }
  done <<<"$2"
}
for program in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$program.1.gz
  [ -s "$page" ] || fail "manual page $program.1.gz is missing"
  roff=$(zcat "$page")
  help=$(DISPLAY= WAYLAND_DISPLAY= "${emulator[@]}" "$root/usr/bin/$program" --help)
  usage=$(grep -m 1 '^Usage: ' <<<"$help" | sed 's/^Usage: //; s/-/\\-/g')
  grep -qxF -- "$usage" <<<"$roff" || fail "$program.1 lacks the synopsis of --help: $usage"
  missing=$(page_lacks "$roff" "$help")
  [ -z "$missing" ] || fail "$program.1 lacks this line of --help: $missing"
done
if [[ " ${programs[*]} " == *" nimbrel "* ]]; then
  roff=$(zcat "$root/usr/share/man/man1/nimbrel.1.gz")
  commands=$("${emulator[@]}" "$root/usr/bin/nimbrel" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z-]*\) .*/\1/p')
  [ -n "$commands" ] || fail "nimbrel --help lists no commands"
  for command in $commands; do
    grep -qx ".SH ${command^^}" <<<"$roff" || fail "nimbrel.1 has no section for $command"
    missing=$(page_lacks "$roff" "$("${emulator[@]}" "$root/usr/bin/nimbrel" "$command" --help)")
    [ -z "$missing" ] || fail "nimbrel.1 lacks this line of 'nimbrel $command --help': $missing"
  done
fi

for file in usr/share/doc/nimbrel-config/copyright usr/share/bash-completion/completions/nimbrel; do
  [ -s "$root/$file" ] || fail "$file is missing"
done

# The firewalls' descriptions of the port the answers come to. ufw reads its
# profile from a copy of its own configuration with the package's profile in
# it (ufw warns there about the world-writable /tmp above it).
ufw_profile=etc/ufw/applications.d/nimbrel-config
conffiles=$(dpkg-deb -I "$deb" conffiles)
[ "$conffiles" = "/$ufw_profile" ] || fail "the conffiles are: $conffiles"
command -v ufw >/dev/null || fail "ufw is not installed (scripts/install-deps installs it)"
ufw_root=$scratch/ufw
mkdir -p "$ufw_root/etc/default" "$ufw_root/etc/ufw/applications.d" "$ufw_root/lib/ufw"
cp /etc/default/ufw "$ufw_root/etc/default/"
cp /etc/ufw/ufw.conf /etc/ufw/*.rules "$ufw_root/etc/ufw/"
cp "$root/$ufw_profile" "$ufw_root/$ufw_profile"
ufw_info=$(ufw --datadir="$ufw_root" app info nimbrel-config 2>&1) || fail "ufw app info nimbrel-config: $ufw_info"
grep -qx '  8444/udp' <<<"$ufw_info" || fail "ufw app info nimbrel-config names no UDP port 8444: $ufw_info"
firewalld_service=$root/usr/lib/firewalld/services/nimbrel-config.xml
ports=$(python3 -c 'import sys, xml.etree.ElementTree as x
service = x.parse(sys.argv[1]).getroot()
assert service.tag == "service" and service.findtext("short")
print(" ".join(p.get("port") + "/" + p.get("protocol") for p in service.iter("port")))' "$firewalld_service" 2>&1) ||
  fail "the firewalld service $firewalld_service is no service: $ports"
[ "$ports" = 8444/udp ] || fail "the firewalld service opens '$ports', not 8444/udp"
echo "The package unpacks, its programs run, and lintian, desktop-file-validate and appstreamcli accept it."
