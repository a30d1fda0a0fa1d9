#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs two programs and fails unless both succeed and print the same.
# Arguments: the reference program, the program to compare.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$1" >"$tmp/reference"
"$2" >"$tmp/compared"
if ! cmp -s "$tmp/reference" "$tmp/compared"; then
  echo "$2 prints other results than $1:"
  diff "$tmp/reference" "$tmp/compared" | head -20
  exit 1
fi
echo "$(wc -l <"$tmp/reference") lines alike"
