#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages of the built tree with CPack, checks their
# names, versions, dependencies and contents, unpacks them into a staging
# root with dpkg -x, builds the C consumer against the staged -dev package
# and runs the staged tools, which must compute what the built tree's do
# with the files their package installs.
#   package-consumer.sh BUILD WORK SOURCE
set -eu
build=$1
work=$2
source=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "package: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/root"
version=$(cat "$build/generated/VERSION")
cpack --config "$build/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }

runtime=tamocmnmodule${version%%.*}
arch=$(dpkg --print-architecture)
for p in "$runtime" tamocmnmodule-dev tamocmnmodule-tools; do
  deb="$work/debs/${p}_${version}_${arch}.deb"
  [ -f "$deb" ] || fail "not built: ${deb##*/} (have: $(ls "$work/debs"))"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$p: Version is not $version"
  depends=$(dpkg-deb -f "$deb" Depends)
  case "$p" in
    "$runtime")
      case "$depends" in *tamocmnmodule*) fail "$p depends on itself: $depends" ;; esac
      dpkg-deb -I "$deb" shlibs | grep -qx "TAMOCmnModule ${version%%.*} $runtime (>= $version)" ||
        fail "$p: no shlibs entry for TAMOCmnModule" ;;
    *)
      case "$depends" in *"$runtime (= $version)"*) ;; *) fail "$p: Depends lacks $runtime (= $version): $depends" ;; esac ;;
  esac
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$work/$p.files"
  dpkg -x "$deb" "$work/root"
done

# Each file in exactly the package it belongs to.
has() { grep -qx "$2" "$work/$1.files" || fail "$1 lacks $2"; }
lacks() { ! grep -q "$2" "$work/$1.files" || fail "$1 holds $(grep "$2" "$work/$1.files" | head -n 1)"; }
libdir=$(sed -n 's|/TAMOCmnModule\.so\.1$||p' "$work/$runtime.files")
[ -n "$libdir" ] || fail "$runtime lacks TAMOCmnModule.so.1"
lacks "$runtime" '/TAMOCmnModule\.so$'
lacks "$runtime" '\.h$'
has tamocmnmodule-dev "$libdir/TAMOCmnModule.so"
has tamocmnmodule-dev "$libdir/pkgconfig/TAMOCmnModule.pc"
has tamocmnmodule-dev "$libdir/cmake/TAMOCmnModule/TAMOCmnModuleConfig.cmake"
has tamocmnmodule-dev usr/include/tamo/features.h
lacks tamocmnmodule-dev 'TAMOCmnModule\.so\.1$'
for built in "$build"/tools/*/tamo-*; do
  case $built in *.so) continue ;; esac
  [ -f "$built" ] && [ -x "$built" ] && has tamocmnmodule-tools "usr/bin/${built##*/}"
done
# The plot's drawing module, loaded by --plot only, beside the library.
has tamocmnmodule-tools "$libdir/tamo/tamo-features-plot.so"
lacks tamocmnmodule-tools 'TAMOCmnModule\.so'
has tamocmnmodule-tools usr/share/tamocmnmodule/speech16k.wav
for p in "$runtime" tamocmnmodule-dev tamocmnmodule-tools; do has "$p" "usr/share/doc/$p/copyright"; done

"$here/consumer/build-and-run.sh" "$work/root/usr" "$work" --system-libdir

# The staged tools find the staged library through their run path, and
# give the built tree's features word for word.
tool="$work/root/usr/bin/tamo-features"
loaded=$(ldd "$tool" | sed -n 's|.*TAMOCmnModule\.so\.1 => \(.*\) (0x.*|\1|p')
[ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$work/root/$libdir/TAMOCmnModule.so.1")" ] ||
  fail "staged tamo-features does not load the staged library: $(ldd "$tool" | grep TAMOCmnModule)"
for staged in "$work"/root/usr/bin/*; do
  "$staged" --version | head -n 1 | grep -q " $version\$" || fail "staged ${staged##*/} --version is not $version"
done
sample="$source/data/speech16k.wav"
"$tool" -q --raw "$sample" -o "$work/staged.csv"
"$build/tools/tamo-features/tamo-features" -q --raw "$sample" -o "$work/built.csv"
cmp -s "$work/staged.csv" "$work/built.csv" || fail "staged and built tamo-features differ on $sample"
# The staged tool draws with the staged module, and loads no cairo otherwise.
"$tool" -q "$sample" -o "$work/staged.htk" --plot "$work/staged.png"
[ "$(head -c 4 "$work/staged.png" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "staged --plot wrote no PNG"
! ldd "$tool" | grep -q cairo || fail "staged tamo-features loads cairo at start"
"$here/installed-vectors.sh" "$work/root/usr" "$work" "$source/vectors/vectors.sha256"
echo "packages:"
for deb in "$work"/debs/*.deb; do echo "  ${deb##*/} $(stat -c %s "$deb") bytes"; done
echo "unpacked with dpkg -x: the consumer builds and the tools run against them"
