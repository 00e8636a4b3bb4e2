#!/usr/bin/env bash
# Quick start, command 2: installs what is missing, builds, and runs the whole
# test suite, first in the normal build, then under AddressSanitizer and
# UndefinedBehaviorSanitizer. Then, as a user would: installs the build into
# a scratch prefix, moves it, and builds and runs the example function in
# examples/set-annotation against it (CMake package and pkg-config file).
# Last, builds the container image where podman can (scripts/container-build.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"
"$root/scripts/setup.sh"

echo "== normal build"
"$root/scripts/build.sh" build
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "== sanitizer build (ASan + UBSan)"
"$root/scripts/build.sh" build-asan -DAPPFN_SANITIZE=ON -DAPPFN_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

echo "== installed package: the example function, built out of tree"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cmake --install "$root/build" --prefix "$scratch/installed" >/dev/null
# Moved after installing: nothing in the package may name where it was put.
mv "$scratch/installed" "$scratch/prefix"
example="$root/examples/set-annotation"
cmake -S "$example" -B "$scratch/out" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/out" -j "$jobs" >/dev/null
ctest --test-dir "$scratch/out" --output-on-failure
# The same source through the pkg-config file, and the filter guide's
# examples (docs/filters.md) with the output the guide shows.
read -ra appfn_flags <<<"$(PKG_CONFIG_PATH="$scratch/prefix/lib/pkgconfig" \
  pkg-config --cflags --libs appfn)"
c++ -std=c++20 -O2 "$example/set_annotation.cc" -o "$scratch/set-annotation-pc" \
  "${appfn_flags[@]}"
"$scratch/set-annotation-pc" < "$example/input.yaml" | cmp - "$example/expected.yaml"
c++ -std=c++20 -O2 "$root/docs/filters_example.cc" -o "$scratch/filters-example" \
  "${appfn_flags[@]}"
"$scratch/filters-example" | cmp - "$root/docs/filters_example.out"
echo "example function and filter guide: expected output, through CMake and pkg-config"

echo "== container image"
status=0
"$root/scripts/container-build.sh" --setup || status=$?
if ((status == 2)); then
  echo "container image: not built here (see the message above)"
elif ((status != 0)); then
  exit "$status"
fi
