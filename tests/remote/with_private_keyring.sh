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
# The bus's complaint that it may not raise its file limit is no failure.
# The daemon takes its name on the bus after it has gone to the background:
# the program starts once it has, so that the bus does not start a second,
# locked one for it.
dbus-run-session -- bash -c '
  printf test | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true" && break
    sleep 0.1
  done
  exec "$@"' keyring "$@" 2> >(grep -v "Failed to set fd limit" >&2)
