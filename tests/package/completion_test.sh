#!/usr/bin/env bash
# The bash completion of nimbrel: a few command lines completed, and for
# every command that `nimbrel --help` lists, exactly the options its own
# --help shows, so the two cannot drift apart.
# Usage: completion_test.sh COMPLETION_SCRIPT NIMBREL
set -uo pipefail
completion=$(realpath "$1")
nimbrel=$(realpath "$2")
failures=0
export LC_ALL=C

# shellcheck source=/dev/null
source "$completion" || { echo "FAILED: sourcing $completion" >&2; exit 1; }

# Completes LINE (the cursor at its end) and prints the candidates sorted.
complete_line() {
  read -r -a COMP_WORDS <<<"$1"
  [[ "$1" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _nimbrel nimbrel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd ' ' -
}

expect() {
  local line=$1 wanted=$2 got
  got=$(complete_line "$line")
  if [ "$got" != "$wanted" ]; then
    echo "FAILED: '$line' completes to '$got', expected '$wanted'" >&2
    failures=$((failures + 1))
  fi
}

plans=$(mktemp -d /tmp/nimbrel-completion.XXXXXX)
trap 'rm -rf "$plans"' EXIT
touch "$plans/site.csv" "$plans/second.csv"
cd "$plans" || exit 1

expect 'nimbrel ' 'adapters apply check config discover history label send sites'
expect 'nimbrel con' 'config'
expect 'nimbrel check --' \
  '--all-interfaces --ask-password --broker --cafile --cert --deadline --expiry --help --insecure-plain-mqtt --interface --json --key --password-file --remote --rounds --site --user --wait'
expect 'nimbrel -' '--help --no-store --store --version -h'
expect 'nimbrel discover --' \
  '--all-interfaces --ask-password --broker --cached --cafile --cert --changes --csv --deadline --expiry --help --insecure-plain-mqtt --interface --json --key --password-file --remote --rounds --site --target --user --wait'
expect 'nimbrel config 00.1A.2B.3C.4D.5E --' \
  '--all-interfaces --ask-password --broker --cafile --cert --deadline --dns --expiry --gateway --help --insecure-plain-mqtt --interface --ip --key --mask --password-file --remote --rounds --site --user --verify --wait'
expect 'nimbrel config 00.1A.2B.3C.4D.5E --ip ' ''
expect 'nimbrel config 00.1A.2B.3C.4D.5E ' ''
expect 'nimbrel send --show' '--show-answer'
expect 'nimbrel adapters ' '--help --json -h'
expect 'nimbrel apply --d' '--deadline --dry-run'
expect 'nimbrel apply --wait ' ''
expect 'nimbrel discover --interface l' 'lo'
expect 'nimbrel apply s' 'second.csv site.csv'
expect 'nimbrel apply --json si' 'site.csv'
expect 'nimbrel discover --cafile si' 'site.csv'
expect 'nimbrel sites --' '--ask-password --broker --cafile --cert --expiry --help --insecure-plain-mqtt --json --key --password-file --remote --site --user'
expect 'nimbrel --store si' 'site.csv'
expect 'nimbrel history --' '--help --json'

# The options of one help text: the first word of each option line, split at
# commas (-h,--help).
options_of() {
  sed -n '/^Options:/,/^$/p' | grep -E '^  -' | awk '{print $1}' | tr ',' '\n' | sort | paste -sd ' ' -
}
commands=$("$nimbrel" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z-]*\) .*/\1/p')
[ -n "$commands" ] || { echo "FAILED: nimbrel --help lists no commands" >&2; exit 1; }
expect 'nimbrel -' "$("$nimbrel" --help | options_of)"
for command in $commands; do
  [[ " $(complete_line 'nimbrel ') " == *" $command "* ]] ||
    { echo "FAILED: 'nimbrel ' does not complete $command" >&2; failures=$((failures + 1)); }
  expect "nimbrel $command -" "$("$nimbrel" "$command" --help | options_of)"
done

[ "$failures" = 0 ] || exit 1
echo "nimbrel's completion offers its commands and options."
