#!/usr/bin/env bash
# Checks the example broker configuration (packaging/mosquitto): Debian's
# Mosquitto started with nimbrel.conf and nimbrel.acl as shipped (only their
# folder changed to the test's own), with a CA, a broker certificate and a
# password file made here, inside a private network namespace of this test's
# own (only its loopback; nothing reaches the machine's network), and ended
# with the test. mosquitto_pub and mosquitto_sub, over TLS with MQTT 5, then
# try each role: an agent publishes under its own site only and reads only
# its own site's requests, a technician reads everything and publishes
# requests, a viewer only reads; a wrong password, a client that does not
# know the CA and a plain connection are refused.
#
#   tests/broker/broker_acl_test.sh PACKAGING_DIR   (as root, or where user namespaces are allowed)
set -euo pipefail
packaging=$(cd "${1:?usage: broker_acl_test.sh PACKAGING_DIR}" && pwd)
port=8883

fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in mosquitto mosquitto_pub mosquitto_sub mosquitto_passwd openssl unshare ip; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps)"
done

if [ -z "${NIMBREL_BROKER_TEST_ISOLATED:-}" ]; then
  # A broker already on this machine (the mosquitto package's own service)
  # must not run at all: say so rather than test beside it.
  if ss -Hltn "( sport = :$port or sport = :1883 )" 2>/dev/null | grep -q .; then
    fail "something listens on port $port or 1883 of this machine (the mosquitto service?); stop it first: systemctl disable --now mosquitto"
  fi
  if { [ -d /run/systemd/system ] && systemctl is-active --quiet mosquitto.service; } ||
     { [ -x /etc/init.d/mosquitto ] && /etc/init.d/mosquitto status >/dev/null 2>&1; }; then
    fail "the mosquitto service runs on this machine's own network; stop it first (scripts/install-deps does)"
  fi
  isolate=(unshare --net)
  [ "$(id -u)" = 0 ] || isolate=(unshare --user --map-root-user --net)
  NIMBREL_BROKER_TEST_ISOLATED=1 exec "${isolate[@]}" -- "$0" "$@"
fi

# Inside the private namespace: nothing but a loopback, brought up here.
ip link set lo up
others=$(ip -o link show | awk -F': ' '$2 != "lo" {print $2}')
[ -z "$others" ] || fail "the test's network namespace is not private: it has $others"

scratch=$(mktemp -d /tmp/nimbrel-broker.XXXXXX)
broker=
cleanup() {
  if [ -n "$broker" ]; then
    kill "$broker" 2>/dev/null || true
    wait "$broker" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch"

# A CA, the broker's certificate for "localhost" from it, and a CA the
# broker's certificate is not from.
make_ca() {  # NAME
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=Nimbrel test $1" \
    -keyout "$1.key" -out "$1.crt" 2>/dev/null
}
make_ca ca
make_ca other-ca
openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' >server.ext
openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -sha256 \
  -extfile server.ext -out server.crt 2>/dev/null

# The users of the ACL, each with a password of its own.
users=(agent-berlin agent-paris technician viewer)
touch passwd
for user in "${users[@]}"; do
  mosquitto_passwd -b passwd "$user" "secret-$user"
done
cp "$packaging/mosquitto/nimbrel.acl" acl
# The example as shipped, with its folder the test's; the broker stays the
# user that starts it (as root it would become the user mosquitto, which
# cannot read the test's folder) and logs to the test.
sed "s|/etc/mosquitto/nimbrel/|$scratch/|g" "$packaging/mosquitto/nimbrel.conf" >broker.conf
printf 'user %s\nlog_dest stderr\nlog_type error\nlog_type warning\nlog_type notice\n' "$(id -un)" >>broker.conf
chmod 600 passwd acl server.key

mosquitto -c broker.conf 2>broker.log &
broker=$!
for _ in $(seq 50); do
  ss -Hltn "( sport = :$port )" | grep -q . && break
  kill -0 "$broker" 2>/dev/null || { cat broker.log >&2; fail "mosquitto did not start"; }
  sleep 0.1
done
ss -Hltn "( sport = :$port )" | grep -q . || { cat broker.log >&2; fail "mosquitto does not listen on $port"; }

client() {  # TOOL USER [OPTIONS...]: an MQTT 5 client over TLS as USER
  local tool=$1 user=$2
  shift 2
  "$tool" -h localhost -p "$port" --cafile ca.crt -V mqttv5 -i "test-$user-$RANDOM" \
    -u "$user" -P "secret-$user" "$@"
}
# publish USER TOPIC [OPTIONS...]: "allowed" or "refused", as the broker answers the QoS 1 publish
publish() {
  local user=$1 topic=$2 output
  shift 2
  output=$(client mosquitto_pub "$user" -q 1 -t "$topic" -m "from $user" "$@" 2>&1) || true
  case $output in
    "") echo allowed ;;
    *"Not authorized"*) echo refused ;;
    *) echo "error: $output" ;;
  esac
}
# subscribe USER TOPIC: every message it receives within 2 s, sorted (TOPIC=PAYLOAD ...),
# "none", or "denied" when the broker refuses the subscription itself
subscribe() {
  local messages errors
  messages=$(client mosquitto_sub "$1" -q 1 -t "$2" -W 2 -F '%t=%p' 2>"$scratch/sub.err" | LC_ALL=C sort | paste -sd ' ') || true
  errors=$(cat "$scratch/sub.err")
  case $errors in
    *"subscription requests were denied"*) echo denied ;;
    "Timed out"|"") echo "${messages:-none}" ;;
    *) echo "error: $errors" ;;
  esac
}

failures=0
expect() {  # WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "  ok: $1: $3"
  else
    echo "  WRONG: $1: expected '$2', got '$3'" >&2
    failures=$((failures + 1))
  fi
}

echo "=== publishing ==="
station=nimbrel/v1/berlin/stations/00:11:22:33:44:55
while read -r user topic expected; do
  expect "$user publishes $topic" "$expected" "$(publish "$user" "$topic")"
done <<'CASES'
agent-berlin nimbrel/v1/berlin/agent allowed
agent-berlin nimbrel/v1/berlin/responses/technician/1 allowed
agent-berlin nimbrel/v1/paris/stations/00:11:22:33:44:66 refused
agent-berlin nimbrel/v1/paris/agent refused
agent-berlin nimbrel/v1/paris/requests refused
agent-berlin homeassistant/sensor/x/config refused
agent-paris nimbrel/v1/berlin/stations/00:11:22:33:44:55 refused
technician nimbrel/v1/berlin/requests allowed
technician nimbrel/v1/paris/requests allowed
technician nimbrel/v1/berlin/stations/00:11:22:33:44:55 refused
technician nimbrel/v1/berlin/agent refused
technician nimbrel/v1/berlin/responses/technician/1 refused
viewer nimbrel/v1/berlin/requests refused
viewer nimbrel/v1/berlin/stations/00:11:22:33:44:55 refused
CASES
# What each may read: a retained station of berlin's, and a retained request
# to berlin (requests are not retained in use; here it makes the reading
# independent of timing).
expect "agent-berlin publishes its station, retained" allowed "$(publish agent-berlin "$station" -r)"
expect "technician publishes a request to berlin, retained" allowed \
  "$(publish technician nimbrel/v1/berlin/requests -r)"
expect "the refused publishes reached no one" "$station=from agent-berlin" \
  "$(subscribe technician nimbrel/v1/+/stations/#)"

echo "=== subscribing ==="
# Mosquitto accepts a subscription to topics a user may not read, and
# delivers none of their messages: what matters is what arrives.
request="nimbrel/v1/berlin/requests=from technician"
station="$station=from agent-berlin"
while read -r user topic expected; do
  expect "$user subscribes to $topic" "$expected" "$(subscribe "$user" "$topic")"
done <<CASES
agent-berlin nimbrel/v1/berlin/requests $request
agent-berlin # $request
agent-berlin nimbrel/v1/berlin/stations/# none
agent-paris nimbrel/v1/paris/requests none
agent-paris # none
technician # $request $station
viewer nimbrel/v1/# $request $station
viewer \$SYS/# none
CASES

echo "=== refused connections ==="
refused() {  # WHAT COMMAND...: the command fails, and says why
  local output
  if output=$("${@:2}" 2>&1); then
    echo "  WRONG: $1: it connected" >&2
    failures=$((failures + 1))
  else
    echo "  ok: $1: ${output//$'\n'/ }"
  fi
}
refused "a wrong password" mosquitto_pub -h localhost -p "$port" --cafile ca.crt -V mqttv5 -u viewer -P wrong \
  -t nimbrel/v1/berlin/requests -m x
refused "no user" mosquitto_pub -h localhost -p "$port" --cafile ca.crt -V mqttv5 -t nimbrel/v1/berlin/requests -m x
refused "a client that does not know the broker's CA" mosquitto_pub -h localhost -p "$port" --cafile other-ca.crt \
  -V mqttv5 -u viewer -P secret-viewer -t nimbrel/v1/x -m x
refused "plain MQTT on port 1883" mosquitto_pub -h localhost -p 1883 -V mqttv5 -u viewer -P secret-viewer \
  -t nimbrel/v1/x -m x
refused "plain MQTT on the TLS port" timeout 10 mosquitto_pub -h localhost -p "$port" -V mqttv5 -u viewer \
  -P secret-viewer -t nimbrel/v1/x -m x

kill -0 "$broker" 2>/dev/null || { cat broker.log >&2; fail "the broker ended during the test"; }
if [ "$failures" != 0 ]; then
  echo "--- broker log ---" >&2
  cat broker.log >&2
  fail "$failures of the broker's answers were not the ACL's"
fi
echo "The example broker configuration grants each role what it should, and nothing more."
