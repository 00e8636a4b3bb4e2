#!/usr/bin/env bash
# Installs the Debian packages the build needs, but only those missing, so a
# second run needs no network. Uses sudo when not run as root.
#   scripts/setup.sh --container    # instead: what building the container
#                                   # image needs (podman, debootstrap)
set -euo pipefail

packages=(cmake make g++ pkg-config libre2-dev libgtest-dev libgmock-dev
          libbenchmark-dev python3-ruamel.yaml python3-jsonschema
          libfmt-dev nlohmann-json3-dev)
if [[ "${1:-}" == "--container" ]]; then
  packages=(podman debootstrap)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq >&2
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
