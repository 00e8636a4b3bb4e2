#!/usr/bin/env bash
# Builds the container image from Containerfile with podman and checks its
# entry point on the example input, without running a container:
#
#   1. a minimal Debian 12 root made with debootstrap becomes the local base
#      image localhost/debian:12 (cached; see APPFN_ROOTFS_CACHE);
#   2. podman builds the Containerfile on that base with chroot isolation
#      (no OCI runtime needed);
#   3. the image's root is mounted and /add-application runs in it with
#      chroot, on examples/resourcelist.yaml; its output must be
#      examples/resourcelist.expected.yaml byte for byte.
#
# Needs root, podman and debootstrap (with --setup, scripts/setup.sh
# --container installs the last two from Debian's packages when missing). Exits with status 2 and a
# message, building nothing, where podman cannot build here.
#
#   APPFN_ROOTFS_CACHE   folder of the cached base root (default
#                        /var/cache/appfn/bookworm-minbase); a fresh
#                        machine fills it once, in a few minutes
#   APPFN_DEBIAN_MIRROR  mirror for debootstrap (default deb.debian.org)
#   APPFN_IMAGE          tag of the built image (default localhost/add-application)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="${APPFN_ROOTFS_CACHE:-/var/cache/appfn/bookworm-minbase}"
mirror="${APPFN_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
image="${APPFN_IMAGE:-localhost/add-application}"
base="localhost/debian:12"

skip() {
  echo "container-build: skipped: $*" >&2
  exit 2
}

if [[ "${1:-}" == "--setup" ]]; then
  "$root/scripts/setup.sh" --container || skip "podman and debootstrap could not be installed"
fi

[[ $(id -u) -eq 0 ]] || skip "needs root (debootstrap, podman image mount, chroot)"
command -v podman >/dev/null || skip "podman is not installed (apt-get install podman)"
command -v debootstrap >/dev/null ||
  skip "debootstrap is not installed (apt-get install debootstrap)"
podman info >/dev/null 2>&1 || skip "podman does not work here: $(podman info 2>&1 | tail -1)"

# 1. The base image, from a cached minimal root. A root whose debootstrap did
# not finish has no marker and is made again.
if ! podman image exists "$base"; then
  if [[ ! -f "$cache/.complete" ]]; then
    echo "container-build: debootstrap bookworm into $cache" >&2
    rm -rf "$cache"
    mkdir -p "$cache"
    debootstrap --variant=minbase bookworm "$cache" "$mirror" >/dev/null
    touch "$cache/.complete"
  fi
  tar -C "$cache" --exclude=./.complete -c . | podman import - "$base" >/dev/null
fi

# 2. The image (.containerignore keeps build folders out of the context).
mounted=""
actual="$(mktemp)"
cleanup() {
  if [[ -n "$mounted" ]]; then podman image unmount "$image" >/dev/null 2>&1 || true; fi
  rm -f "$actual"
}
trap cleanup EXIT
podman build --isolation chroot --build-arg BASE_IMAGE="$base" \
  -f "$root/Containerfile" -t "$image" "$root" >&2

# 3. The entry point, run in the image's own root.
image_root="$(podman image mount "$image")"
mounted=1
expected="$root/examples/resourcelist.expected.yaml"
chroot "$image_root" /add-application < "$root/examples/resourcelist.yaml" > "$actual"
if ! cmp -s "$actual" "$expected"; then
  diff "$expected" "$actual" >&2 || true
  echo "container-build: the image's output differs from $expected" >&2
  exit 1
fi
files="$(cd "$image_root" && find . -mindepth 1 | sort | tr '\n' ' ')"
size="$(podman image inspect --format '{{.Size}}' "$image")"
echo "container-build: $image ($size bytes; files: $files) gives the expected output"
