#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# tamo-model end to end: example then inspect; a truncated copy gives 1 and
# is told apart from a failed check; a missing file or a usage error gives 2;
# every message names the file.
set -u
tool=$1
dir=$2
[ -d "$dir/locked" ] && chmod 755 "$dir/locked"
rm -rf "$dir" && mkdir -p "$dir"
fail() { echo "FAIL: $*"; exit 1; }
reach=
trap '[ -z "$reach" ] || { chmod 755 "$reach/locked" 2>/dev/null; rm -rf "$reach"; }' EXIT

expect() {  # expect STATUS PATTERN-IN-OUTPUT command...
    want=$1 pattern=$2
    shift 2
    "$@" >"$dir/out" 2>&1
    got=$?
    [ "$got" -eq "$want" ] || { cat "$dir/out"; fail "$* exited $got, expected $want"; }
    grep -q -- "$pattern" "$dir/out" || { cat "$dir/out"; fail "$* printed no '$pattern'"; }
}

for kind in kw acd; do
    model=$dir/example-$kind.bin
    expect 0 "$model" "$tool" example --kind $kind -o "$model"
    size=$(wc -c <"$model")
    head -c $((size / 2)) "$model" >"$dir/truncated.bin"
    expect 1 "$dir/truncated.bin: malformed .*: file too short: it has $((size / 2)) bytes, but the .* section at byte [0-9]* needs [0-9]* bytes\{0,1\} at byte [0-9]*$" \
        "$tool" inspect --kind $kind "$dir/truncated.bin"
done
# A wrong tag inside an image of full length is a failed check, not a short file.
python3 - "$dir/example-kw.bin" "$dir/bad-tag.bin" <<'PY' || fail "cannot write bad-tag.bin"
import sys
image = bytearray(open(sys.argv[1], "rb").read())
image[image.index(bytes.fromhex("88931564"))] ^= 1  # the keyword-model section's tag
open(sys.argv[2], "wb").write(image)
PY
expect 1 "bad-tag.bin: malformed keyword model (result 9): a check of its contents failed in section: keyword model$" \
    "$tool" inspect "$dir/bad-tag.bin"

# The guide's session, typed in the directory of its files: every line it
# shows, exactly.
(
    cd "$dir" || exit 1
    same() {  # same STATUS WANT command...: it exits STATUS, its output (both streams) is WANT
        status=$1 want=$2
        shift 2
        got=$("$@" 2>&1)
        rc=$?
        [ "$rc" -eq "$status" ] || fail "$* exited $rc, expected $status"
        [ "$got" = "$want" ] || fail "$*: printed '$got', not '$want'"
    }
    same 0 "tamo-model: wrote an example keyword model to example.tmodel" "$tool" example -o example.tmodel
    "$tool" inspect example.tmodel | head -3 >head.out
    printf 'file: "example.tmodel"\nkind: "keyword model"\nsize: 922\n' | cmp -s - head.out ||
        { cat head.out; fail "inspect example.tmodel does not begin as the guide shows"; }
    head -c 500 example.tmodel >cut.tmodel
    same 1 "tamo-model: cut.tmodel: malformed keyword model (result 9): file too short: it has 500 bytes, but the keyword model section at byte 268 needs 4 bytes at byte 735" \
        "$tool" inspect cut.tmodel
    cp example.tmodel damaged.tmodel && printf '\377' | dd of=damaged.tmodel bs=1 seek=268 conv=notrunc status=none
    same 1 "tamo-model: damaged.tmodel: malformed keyword model (result 9): a check of its contents failed in section: keyword model" \
        "$tool" inspect damaged.tmodel
    cp example.tmodel wrong-table.tmodel && printf '\143\000' | dd of=wrong-table.tmodel bs=1 seek=44 conv=notrunc status=none
    same 1 "tamo-model: wrong-table.tmodel: malformed keyword model (result 9) in section configuration: keyword_table_length = 99, expected 100" \
        "$tool" inspect wrong-table.tmodel
    head -c 921 example.tmodel >short.tmodel
    same 1 "tamo-model: short.tmodel: malformed keyword model (result 9) in section global header: model_size = 922, but the file has 921 bytes: 1 missing at its end" \
        "$tool" inspect short.tmodel
) || exit 1

kw=$dir/example-kw.bin acd=$dir/example-acd.bin
expect 0 "hello#ESB#" "$tool" inspect "$kw"
expect 0 "acoustic-context model" "$tool" inspect "$acd"
"$tool" inspect --json "$kw" >"$dir/kw.json" || fail "inspect --json failed"
"$tool" inspect --json "$acd" >"$dir/acd.json" || fail "inspect --json failed"
python3 - "$dir/kw.json" "$dir/acd.json" <<'PY' || fail "inspect --json is not the expected JSON"
import json, sys
kw = json.load(open(sys.argv[1]))
assert kw["kind"] == "keyword model" and kw["keywords"][0]["name"] == "hello", kw
acd = json.load(open(sys.argv[2]))
assert acd["kind"] == "acoustic-context model" and acd["groups"][0]["kind"] == 1, acd
PY
meta=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["header"]["word_7"])' "$dir/acd.json")
expect 0 "example acoustic context" "$tool" inspect --metainfo-offset "$meta" "$acd"
expect 1 "failed in section: metainfo" "$tool" inspect --metainfo-offset 4 "$acd"
# The offset as the text output shows word_7 (hex) works too; a signed, octal-looking,
# overflowing or non-numeric offset is a usage error, not a malformed model.
meta_hex=$(printf '0x%x' "$meta")
expect 0 "example acoustic context" "$tool" inspect --metainfo-offset "$meta_hex" "$acd"
expect 0 "example acoustic context" "$tool" inspect --metainfo-offset "0$meta" "$acd"
for bad in -1 +5 18446744073709551616 12abc 0x "" " 5"; do
    expect 2 "$acd: --metainfo-offset '$bad' is not a byte offset" "$tool" inspect --metainfo-offset "$bad" "$acd"
done
expect 1 "$acd: malformed keyword model" "$tool" inspect --kind kw "$acd"
expect 2 "acoustic-context models only" "$tool" inspect --metainfo-offset 4 "$kw"
# Without the keyword magic, --metainfo-offset marks an acoustic-context model,
# however damaged its version word: the image is judged, not the command line.
{ head -c 8 "$acd"; printf '\003'; tail -c +10 "$acd"; } >"$dir/acd-v3.bin"
expect 1 "acd-v3.bin: unsupported acoustic-context model version" \
    "$tool" inspect --metainfo-offset "$meta" "$dir/acd-v3.bin"
# Detected on its own, such an image is neither kind; the message says what
# was looked at and how to ask for an acoustic-context model.
expect 1 "acd-v3.bin: not a model this tool recognises: no keyword-model magic word .* version word at byte 8 is 3, not 2 .*give --kind acd" \
    "$tool" inspect "$dir/acd-v3.bin"
expect 1 "acd-v3.bin: unsupported acoustic-context model version" "$tool" inspect --kind acd "$dir/acd-v3.bin"
: >"$dir/empty.bin"
expect 1 "empty.bin: malformed acoustic-context model (result 9): file too short: it has 0 bytes" \
    "$tool" inspect --metainfo-offset 4 "$dir/empty.bin"

expect 2 "$dir/missing.bin: no such file" "$tool" inspect "$dir/missing.bin"
# A model the user may not read is an I/O error that says so, run
# unprivileged where permissions bite.
mkdir "$dir/locked" && cp "$kw" "$dir/locked/kw.bin" && chmod 000 "$dir/locked"
if [ "$(id -u)" -ne 0 ]; then
    expect 2 "$dir/locked/kw.bin: .*[Pp]ermission denied" "$tool" inspect "$dir/locked/kw.bin"
elif setpriv --version >/dev/null 2>&1; then
    # nobody may not reach the build tree (a checkout in a 0700 directory):
    # the tool and the locked model go into a directory everyone may enter.
    reach=$(mktemp -d) && chmod 755 "$reach" && cp "$tool" "$reach/" &&
        mkdir "$reach/locked" && cp "$kw" "$reach/locked/kw.bin" && chmod 000 "$reach/locked" ||
        fail "cannot prepare $reach"
    expect 2 "$reach/locked/kw.bin: .*[Pp]ermission denied" \
        setpriv --reuid=65534 --regid=65534 --clear-groups "$reach/${tool##*/}" inspect "$reach/locked/kw.bin"
    chmod 755 "$reach/locked" && rm -rf "$reach" && reach=
fi
chmod 755 "$dir/locked"
expect 2 "$dir" "$tool" inspect "$dir"
expect 2 "required" "$tool" inspect
if [ -c /dev/full ]; then  # a full disk under the output is an I/O error, not success
    expect 2 "$kw: cannot write standard output" sh -c '"$0" inspect --json "$1" >/dev/full' "$tool" "$kw"
    expect 2 "$kw: cannot write standard output" sh -c '"$0" inspect "$1" >/dev/full' "$tool" "$kw"
fi
expect 2 "$dir/no/such/dir/x.bin" "$tool" example -o "$dir/no/such/dir/x.bin"
# Names that are not UTF-8 (the file's, a keyword's) follow the JSON rule:
# the printable form with U+FFFD, and the exact bytes in hex beside it. In
# messages and text, control bytes are escaped: one line stays one line.
odd=$(printf 'x\377\nz.bin')
python3 - "$kw" "$dir/$odd" <<'PY' || fail "cannot write $odd"
import sys
image = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(image.replace(b"hello", b"h\xffl\x1bo"))
PY
"$tool" inspect --json "$dir/$odd" >"$dir/odd.json" || fail "inspect --json of a non-UTF-8 name failed"
python3 - "$dir/odd.json" "$dir/$odd" <<'PY' || fail "inspect --json does not follow the rule for names"
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
assert bytes.fromhex(doc["file_hex"]) == sys.argv[2].encode("utf-8", "surrogateescape"), doc["file_hex"]
assert doc["file"].endswith("x\ufffd\nz.bin"), doc["file"]
kw = doc["keywords"][0]
assert kw["name"] == "h\ufffdl\x1bo" and kw["name_hex"] == "68ff6c1b6f", kw
PY
expect 0 'name "h\\xffl\\x1bo"' "$tool" inspect "$dir/$odd"
expect 0 'file: ".*/x\\xff\\nz.bin"' "$tool" inspect "$dir/$odd"
head -c 100 "$kw" >"$dir/$odd"
"$tool" inspect "$dir/$odd" >"$dir/out" 2>&1
[ "$(wc -l <"$dir/out")" -eq 1 ] && grep -q 'x\\xff\\nz.bin: malformed' "$dir/out" || { cat "$dir/out"; fail "message not on one escaped line"; }

# A FIFO nobody writes to is refused after a short wait, not waited on for ever.
mkfifo "$dir/fifo.bin"
expect 2 "$dir/fifo.bin: cannot open: no data after 5 s" timeout 60 "$tool" inspect "$dir/fifo.bin"

# example -o writes through a temporary and a rename: on a full disk it
# says so, and leaves neither a 0-byte file nor a temporary behind. A full
# tmpfs is mounted in a private mount namespace (root only).
mkdir "$dir/full"
if [ "$(id -u)" -eq 0 ] && unshare -m sh -c 'mount -t tmpfs -o size=16k tmpfs "$1"' sh "$dir/full" 2>/dev/null; then
    unshare -m sh -c '
        mount -t tmpfs -o size=16k tmpfs "$1" || exit 3
        head -c 1048576 /dev/zero >"$1/filler" 2>/dev/null
        "$2" example -o "$1/x.bin" >"$1.out" 2>&1
        echo $? >"$1.status"
        ls -A "$1" >"$1.left"' sh "$dir/full" "$tool"
    [ "$(cat "$dir/full.status")" = 2 ] || { cat "$dir/full.out"; fail "example on a full disk exited $(cat "$dir/full.status")"; }
    grep -q "cannot write $dir/full/x.bin: no space left on device" "$dir/full.out" || { cat "$dir/full.out"; fail "no 'no space left on device'"; }
    [ "$(cat "$dir/full.left")" = filler ] || { cat "$dir/full.left"; fail "example left files on a full disk"; }
else
    echo "SKIP: the full-disk case needs root and a private mount namespace (unshare -m) that may mount a tmpfs"
fi

expect 0 "engineering build: [0-9]*_....-..-.._TAMOCmnModule" "$tool" --version
echo "tool end to end: ok"
