#!/usr/bin/env bash
# Quick start, command 1: installs what is missing, builds, and runs the
# function on the example ResourceList in examples/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" build >/dev/null
"$root/build/src/add-application" < "$root/examples/resourcelist.yaml"
