#!/usr/bin/env bash
# Refuses comments in src/, tests/ and bench/ that send the reader to a design document outside the
# code instead of saying what they mean: a comment explains the code in its own words.
set -euo pipefail
cd "$(dirname "$0")/.."

pattern='(//|/\*|^[[:space:]]*\*).*(\bParts?\b|\b[Ss]pec(ification)?s?\b|\b[Ss]pecifi(ed|es)\b)'
if grep -rnE "$pattern" src tests bench --include='*.h' --include='*.cpp' >&2; then
  echo "check-comments: a comment cites an outside document; say it in the code's own words" >&2
  exit 1
fi
echo "check-comments: no comment cites an outside document"
