#!/usr/bin/env bash
# Every manual page formats without a single groff warning.
set -euo pipefail
command -v groff >/dev/null || { echo "skipped: groff is not installed"; exit 77; }
status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1) || true
  if [ -n "$warnings" ]; then
    echo "$page:"; echo "$warnings"; status=1
  fi
done
exit $status
