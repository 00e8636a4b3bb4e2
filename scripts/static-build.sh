#!/usr/bin/env bash
# Builds the statically linked release binary into build-static/ and proves
# that it runs with no libraries at all: it is copied alone into an empty
# root folder and run there on an example input. The container recipe
# (Containerfile) runs these same build steps.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build-static" -DCMAKE_BUILD_TYPE=Release \
  -DAPPFN_STATIC=ON -DBUILD_TESTING=OFF -DAPPFN_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build-static" -j "$(nproc 2>/dev/null || echo 2)" \
  --target add-application >/dev/null
binary="$root/build-static/src/add-application"
strip "$binary"

if ldd "$binary" >/dev/null 2>&1; then
  echo "static-build: $binary is dynamically linked" >&2
  exit 1
fi

# Run it in an empty root: only the binary is there.
empty_root="$(mktemp -d)"
trap 'rm -rf "$empty_root"' EXIT
cp "$binary" "$empty_root/add-application"
run_in_root() {
  if [[ $(id -u) -eq 0 ]]; then
    chroot "$empty_root" /add-application
  else
    unshare --map-root-user --root="$empty_root" /add-application
  fi
}
expected="$root/examples/resourcelist.expected.yaml"
actual="$(run_in_root < "$root/examples/resourcelist.yaml")"
if [[ -f "$expected" ]] && [[ "$actual" != "$(cat "$expected")" ]]; then
  echo "static-build: output in the empty root differs from $expected" >&2
  exit 1
fi
echo "static-build: $binary ($(stat -c %s "$binary") bytes) runs in an empty root"
