#!/usr/bin/env bash
# Runs a test program with a Secret Service of its own, never the user's: a
# private session bus (dbus-run-session) and gnome-keyring-daemon with a
# login keyring that a test password unlocks, all in a scratch folder that
# is removed afterwards; the daemon ends with its bus. Without them the
# program still runs, told why, and skips what needs the store.
#
#   with_private_keyring.sh PROGRAM [ARGUMENT...]
set -euo pipefail

if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
  export NIMBREL_TEST_CREDENTIAL_STORE_SKIP="a private Secret Service needs dbus-run-session and gnome-keyring-daemon (scripts/install-deps installs them)"
  exec "$@"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/run"
export HOME=$scratch XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/run
export NIMBREL_TEST_CREDENTIAL_STORE=1
# The bus listens on a socket file, not an abstract one, so that a test
# program that moves into a network namespace of its own still reaches it.
cat >"$scratch/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$scratch/run</listen>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
# The bus's complaint that it may not raise its file limit is no failure.
# The daemon takes its name on the bus after it has gone to the background:
# the program starts once it has, so that the bus does not start a second,
# locked one for it.
dbus-run-session --config-file="$scratch/bus.conf" -- bash -c '
  printf test | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true" && break
    sleep 0.1
  done
  exec "$@"' keyring "$@" 2> >(grep -v "Failed to set fd limit" >&2)
