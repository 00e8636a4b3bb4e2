#!/usr/bin/env bash
# The whole-process speed and memory figures, one command each:
#
#   bench/figures.sh [-b BUILD_DIR] FIGURE...      (FIGURE "all": every one)
#
#   ipb-rl1        instructions per input byte, the 1 MB generated ResourceList
#   ipb-corpus     the same, the shared corpus joined into one plain stream
#   ipb-configmaps the same, 3,000 small ConfigMaps
#   rss-rl20       peak RSS on the 20 MB ResourceList, as a multiple of it
#   startup        instructions to start and finish on a one-resource input
#   wall-rl20      wall time against the reference tool's roundtrip, median of 5
#   rss-aliases    peak RSS, a million aliases in one 3 MB flow sequence
#   rss-scalars    peak RSS, five million one-letter scalars in 10 MB
#   rss-documents  peak RSS, 200,000 tiny documents
#   moved-comments instructions of the YAML writer on 3,000 ConfigMaps whose
#                  comments all stand in slots with no written form of their
#                  own, against the same ConfigMaps with those comments
#                  already where they are written (what moving costs), and
#                  against them without comments
#
# Instruction counts come from callgrind (stable from run to run); the run on
# empty input is subtracted so that start-up does not count per byte. Wall
# times on a shared machine swing: compare medians from one run only.
# Inputs are generated once into $APPFN_FIGURES_DIR (default
# /tmp/appfn-figures); the binary is BUILD_DIR/src/add-application
# (default build/). A static build is measured for start-up when
# build-static/ next to BUILD_DIR holds one.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
if [[ "${1:-}" == "-b" ]]; then
  build="$(cd "$2" && pwd)"
  shift 2
fi
bin="$build/src/add-application"
shared="${APPFN_SHARED_DIR:-$root/../shared}"
ref="${APPFN_REFERENCE_TOOL:-/root/.cache/yamlref/bin/yamlref}"
inputs="${APPFN_FIGURES_DIR:-/tmp/appfn-figures}"
mkdir -p "$inputs"

[[ -x "$bin" ]] || { echo "no binary at $bin" >&2; exit 2; }

# --- inputs ------------------------------------------------------------------

gen_resourcelist() {  # size in MB, file
  [[ -s "$2" ]] || "$shared/tools/gen-manifests" --seed 7 --size-mb "$1" \
    --resourcelist --out "$2"
}

# Every corpus file the function takes on its own, in path order, joined by
# "---" lines. The baseline binary's verdict would do as well: acceptance is
# not what is being sped up.
gen_corpus() {
  local out="$1"
  [[ -s "$out" ]] && return
  local tmp="$out.tmp" first=1
  : >"$tmp"
  while IFS= read -r -d '' file; do
    "$bin" <"$file" >/dev/null 2>&1 || continue
    if [[ $first == 0 ]]; then echo '---' >>"$tmp"; fi
    first=0
    cat "$file" >>"$tmp"
    # A file without a final line break would glue the separator to its
    # last line.
    [[ -z "$(tail -c 1 "$file")" ]] || echo >>"$tmp"
  done < <(find "$shared/corpus" -type f \( -name '*.yaml' -o -name '*.yml' \) \
             -print0 | LC_ALL=C sort -z)
  mv "$tmp" "$out"
}

gen_configmaps() {
  [[ -s "$1" ]] || python3 - "$1" <<'EOF'
import sys
parts = []
for n in range(3000):
    parts.append(f"apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm{n}\n"
                 f"  namespace: ns\ndata:\n  a: value {n}\n  empty:\n"
                 f"  b: other value {n}\n  c: '{n}'\n")
open(sys.argv[1], "w").write("---\n".join(parts))
EOF
}

# One resource whose y is a flow sequence of a million aliases of its name.
gen_aliases() {
  [[ -s "$1" ]] || python3 - "$1" <<'EOF'
import sys
open(sys.argv[1], "w").write(
    "apiVersion: v1\nkind: K\nmetadata:\n  name: &a n\ny: ["
    + ",".join(["*a"] * 1000000) + "]\n")
EOF
}

gen_scalars() {
  [[ -s "$1" ]] || python3 - "$1" <<'EOF'
import sys
open(sys.argv[1], "w").write(
    "apiVersion: v1\nkind: K\nmetadata: {}\ny: ["
    + ",".join(["a"] * 5000000) + "]\n")
EOF
}

gen_documents() {
  [[ -s "$1" ]] || python3 - "$1" <<'EOF'
import sys
open(sys.argv[1], "w").write(
    "---\n".join(["apiVersion: v1\nkind: K\nmetadata: {n: d}\n"] * 200000))
EOF
}

# 3,000 ConfigMap trees as JSON for `yamltool build` (text cannot hold a
# comment in a slot that reads back elsewhere: the reader never puts one
# there). "moved": each holds the foot of a value written as nothing (it
# reads back as the next key's head) and the foot of a key below its block
# sequence (the last item's); "placed": the same comments in those slots
# where they are written, so both give the same text; "plain": the same
# trees without comments.
gen_comment_trees() {  # moved|placed|plain, file
  [[ -s "$2" ]] || python3 - "$1" "$2" <<'EOF'
import json, sys
kind = sys.argv[1]
def s(v, **c): return {"kind": "Scalar", "value": v, **c}
def m(*kv, **c): return {"kind": "Mapping", "content": list(kv), **c}
def c(where, **k): return k if kind == where else {}
docs = []
for i in range(3000):
    empty = f"# below the empty value of cm{i}"
    below_args = f"# below the args of cm{i}"
    data = m(s("a"), s(f"value {i}"), s("empty"),
             s("", **c("moved", foot=empty)),
             s("b", **c("placed", head=empty)), s(f"other value {i}"),
             s("c"), s(str(i), style=2))
    args = {"kind": "Sequence",
            "content": [s("--first"),
                        s(f"--n={i}", **c("placed", foot=below_args))]}
    root = m(s("apiVersion"), s("v1"), s("kind"), s("ConfigMap"),
             s("metadata"), m(s("name"), s(f"cm{i}"), s("namespace"), s("ns")),
             s("data"), data,
             s("args", **c("moved", foot=below_args)), args,
             s("end"), s("true"))
    docs.append({"kind": "Document", "content": [root]})
json.dump(docs, open(sys.argv[2], "w"))
EOF
}

gen_one() {
  [[ -s "$1" ]] || printf 'apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: one\n' >"$1"
}

# --- measurements --------------------------------------------------------------

writer_instructions() {  # yamltool, JSON trees: instructions inside the writer
  valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    --toggle-collect='appfn::yamlengine::Writer::*' "$1" build <"$2" \
    2>&1 >/dev/null | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}

instructions() {  # binary, input: instructions of one whole run
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" <"$2" \
    2>&1 >/dev/null | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}

ipb() {  # name, input
  local empty="$inputs/empty.yaml"
  : >"$empty"
  local base total size
  base=$(instructions "$bin" "$empty")
  total=$(instructions "$bin" "$2")
  size=$(stat -c %s "$2")
  awk -v t="$total" -v b="$base" -v s="$size" -v n="$1" 'BEGIN {
    printf "%-15s %7.1f instructions/byte  (%d bytes, %d - %d instructions)\n",
      n, (t - b) / s, s, t, b }'
}

rss() {  # name, input
  local kb size
  "$bin" <"$2" >/dev/null || { echo "$1: the function failed" >&2; return 1; }
  kb=$( { /usr/bin/time -f '%M' "$bin" <"$2" >/dev/null; } 2>&1 | tail -1)
  size=$(stat -c %s "$2")
  awk -v k="$kb" -v s="$size" -v n="$1" 'BEGIN {
    printf "%-15s %7.1fx the input  (peak %d KB, input %d bytes)\n",
      n, k * 1024 / s, k, s }'
}

median5() {  # command...: median wall seconds of five runs
  local times=() t
  for _ in 1 2 3 4 5; do
    t=$( { /usr/bin/time -f '%e' "$@" >/dev/null; } 2>&1 | tail -1)
    times+=("$t")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n 3p
}

figure() {
  case "$1" in
    ipb-rl1)
      gen_resourcelist 1 "$inputs/rl1.yaml"
      ipb ipb-rl1 "$inputs/rl1.yaml" ;;
    ipb-corpus)
      gen_corpus "$inputs/corpus.yaml"
      ipb ipb-corpus "$inputs/corpus.yaml" ;;
    ipb-configmaps)
      gen_configmaps "$inputs/configmaps.yaml"
      ipb ipb-configmaps "$inputs/configmaps.yaml" ;;
    rss-rl20)
      gen_resourcelist 20 "$inputs/rl20.yaml"
      rss rss-rl20 "$inputs/rl20.yaml" ;;
    startup)
      gen_one "$inputs/one.yaml"
      printf '%-15s %7.2f M instructions  (%s)\n' startup \
        "$(instructions "$bin" "$inputs/one.yaml" |
           awk '{ print $1 / 1e6 }')" "$bin"
      local static="$build/../build-static/src/add-application"
      if [[ -x "$static" ]]; then
        printf '%-15s %7.2f M instructions  (%s)\n' startup-static \
          "$(instructions "$static" "$inputs/one.yaml" |
             awk '{ print $1 / 1e6 }')" "$(cd "$(dirname "$static")" && pwd)"
      fi ;;
    wall-rl20)
      gen_resourcelist 20 "$inputs/rl20.yaml"
      local ours theirs
      ours=$(median5 sh -c "'$bin' <'$inputs/rl20.yaml'")
      theirs=$(median5 sh -c "'$ref' roundtrip <'$inputs/rl20.yaml'")
      awk -v o="$ours" -v r="$theirs" 'BEGIN {
        printf "%-15s %7.1fx faster than the reference roundtrip  (%.2f s against %.2f s, medians of 5)\n",
          "wall-rl20", r / o, o, r }' ;;
    rss-aliases)
      gen_aliases "$inputs/aliases.yaml"
      rss rss-aliases "$inputs/aliases.yaml" ;;
    rss-scalars)
      gen_scalars "$inputs/scalars.yaml"
      rss rss-scalars "$inputs/scalars.yaml" ;;
    rss-documents)
      gen_documents "$inputs/documents.yaml"
      rss rss-documents "$inputs/documents.yaml" ;;
    moved-comments)
      local yamltool="$build/tools/yamltool/yamltool" moved placed plain
      [[ -x "$yamltool" ]] || { echo "no yamltool in $build" >&2; return 1; }
      gen_comment_trees moved "$inputs/moved-comments.json"
      gen_comment_trees placed "$inputs/placed-comments.json"
      gen_comment_trees plain "$inputs/no-comments.json"
      # Both comment streams must give one text, or the comparison is void.
      cmp -s <("$yamltool" build <"$inputs/moved-comments.json") \
        <("$yamltool" build <"$inputs/placed-comments.json") ||
        echo "moved-comments: the moved and placed streams write different text" >&2
      moved=$(writer_instructions "$yamltool" "$inputs/moved-comments.json")
      placed=$(writer_instructions "$yamltool" "$inputs/placed-comments.json")
      plain=$(writer_instructions "$yamltool" "$inputs/no-comments.json")
      awk -v m="$moved" -v c="$placed" -v p="$plain" 'BEGIN {
        printf "%-15s %7.2fx the writer with the comments in place, %.2fx without comments  (%d against %d and %d instructions)\n",
          "moved-comments", m / c, m / p, m, c, p }' ;;
    all)
      for f in ipb-rl1 ipb-corpus ipb-configmaps rss-rl20 startup wall-rl20 \
               rss-aliases rss-scalars rss-documents moved-comments; do
        figure "$f"
      done ;;
    *)
      echo "unknown figure $1 (see the head of $0)" >&2
      return 2 ;;
  esac
}

[[ $# -gt 0 ]] || set -- all
for f in "$@"; do figure "$f"; done
