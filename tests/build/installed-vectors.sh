#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The installed tamo-vectors, run as a user types it from a directory of
# its own: its defaults are the library and the speech sample installed
# beside it (under PREFIX, wherever that was unpacked; not the build tree's),
# and it writes the vector set whose manifest has the committed digest.
#   installed-vectors.sh PREFIX WORK DIGEST_FILE
set -eu
prefix=$(realpath "$1")
work=$2
digest=$3
fail() { echo "installed tamo-vectors: $*" >&2; exit 1; }

tool=$prefix/bin/tamo-vectors
sample=$prefix/share/tamocmnmodule/speech16k.wav
[ -f "$sample" ] || fail "no speech sample at $sample"
help=$("$tool" generate --help)
printf '%s\n' "$help" | grep -- '--speech' | grep -qF "=$sample" ||
  fail "does not default to the installed sample: $(printf '%s\n' "$help" | grep -- '--speech')"
printf '%s\n' "$help" | grep -- '--library' | grep -qF "=$prefix/" ||
  fail "does not default to the installed library: $(printf '%s\n' "$help" | grep -- '--library')"

rm -rf "$work/elsewhere"
mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && "$tool" generate vectors/) >"$work/generate.out" 2>&1 ||
  { cat "$work/generate.out"; fail "generate vectors/ failed"; }
[ "$(ls -A "$work/elsewhere")" = vectors ] || fail "generate left $(ls -A "$work/elsewhere")"
got=$(sha256sum "$work/elsewhere/vectors/vectors.json" | cut -d ' ' -f 1)
[ "$got" = "$(cut -d ' ' -f 1 "$digest")" ] || fail "vectors.json has SHA-256 $got, not the one in $digest"
(cd "$work/elsewhere" && "$tool" verify vectors/) >"$work/verify.out" 2>&1 ||
  { cat "$work/verify.out"; fail "verify vectors/ failed"; }
grep -q "^library: $prefix/" "$work/verify.out" || fail "verify did not use the installed library: $(head -n 1 "$work/verify.out")"
echo "installed tamo-vectors generates and verifies the set with its own library and sample"
