#!/usr/bin/env bash
# The bash completion registers for trelkin and completes command words,
# options and, after a command that takes one, folders and .wpt files.
set -uo pipefail
export LC_ALL=C
source "$1" || exit 1
spec=$(complete -p trelkin) || { echo "no completion registered for trelkin"; exit 1; }
function=${spec#*-F }
function=${function%% *}

cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
mkdir maps && touch a.wpt B.WPT notes.txt

failures=0
# expect "WORDS..." "expected replies, sorted, blank-separated"
expect() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function" trelkin "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
  if [ "${got% }" != "$2" ]; then
    echo "'$1': got '${got% }', expected '$2'"; failures=$((failures + 1))
  fi
}

expect "trelkin b" "ba br bt bw"
expect "trelkin -v3 R" "r"
expect "trelkin -hs=" "-hs=off -hs=on"
expect "trelkin r a.wpt -ch" "-check"
expect "trelkin --" "--help --version"
expect "trelkin -pCOM" "-pCOM1 -pCOM2 -pCOM3 -pCOM4 -pCOM5 -pCOM6"
expect "trelkin ba " "B.WPT a.wpt maps"
expect "trelkin -hs r a" "a.wpt"
expect "trelkin r a.wpt " ""
expect "trelkin i " ""
[ $failures -eq 0 ] && echo "completion: all cases passed"
exit $((failures > 0))
