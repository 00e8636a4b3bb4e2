#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs one of them
# for a given time, growing its corpus in build-fuzz/corpus/<target>/ from the
# seeds in fuzz/corpus/<target>/.
#   scripts/fuzz.sh reader_fuzz 1800      # 30 minutes
# Targets: reader_fuzz, roundtrip_fuzz, function_fuzz. A crash leaves its
# input in build-fuzz/; add it to the seeds and to a regression test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:?usage: scripts/fuzz.sh TARGET SECONDS}"
seconds="${2:-60}"
"$root/scripts/setup.sh"
if ! command -v clang++ >/dev/null; then
  sudo_cmd=(); [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y -qq clang libclang-rt-14-dev >&2
fi
CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAPPFN_FUZZ=ON -DAPPFN_SANITIZE=ON -DBUILD_TESTING=OFF -DAPPFN_BENCHMARKS=OFF >/dev/null
cmake --build "$root/build-fuzz" -j "$(nproc)" --target "${target}_fuzzer" >/dev/null
corpus="$root/build-fuzz/corpus/$target"
mkdir -p "$corpus"
cd "$root/build-fuzz"
"./fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus" "$root/fuzz/corpus/$target"
