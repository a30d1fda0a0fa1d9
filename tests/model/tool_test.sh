#!/bin/sh
# tamo-model end to end: example then inspect; a truncated copy gives 1;
# a missing file or a usage error gives 2; every message names the file.
set -u
tool=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir"
fail() { echo "FAIL: $*"; exit 1; }

expect() {  # expect STATUS PATTERN-IN-OUTPUT command...
    want=$1 pattern=$2
    shift 2
    "$@" >"$dir/out" 2>&1
    got=$?
    [ "$got" -eq "$want" ] || { cat "$dir/out"; fail "$* exited $got, expected $want"; }
    grep -q -- "$pattern" "$dir/out" || { cat "$dir/out"; fail "$* printed no '$pattern'"; }
}

for kind in kw; do
    model=$dir/example-$kind.bin
    expect 0 "$model" "$tool" example -o "$model"
    expect 0 "hello#ESB#" "$tool" inspect "$model"
    "$tool" inspect --json "$model" >"$dir/out.json" || fail "inspect --json failed"
    python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["keywords"][0]["name"] == "hello", d' \
        "$dir/out.json" || fail "inspect --json is not the expected JSON"
    size=$(wc -c <"$model")
    head -c $((size / 2)) "$model" >"$dir/truncated.bin"
    expect 1 "$dir/truncated.bin: malformed" "$tool" inspect "$dir/truncated.bin"
done

expect 2 "$dir/missing.bin" "$tool" inspect "$dir/missing.bin"
expect 2 "$dir" "$tool" inspect "$dir"
expect 2 "required" "$tool" inspect
expect 2 "$dir/no/such/dir/x.bin" "$tool" example -o "$dir/no/such/dir/x.bin"
expect 0 "TAMOCmnModule" "$tool" --version
echo "tool end to end: ok"
