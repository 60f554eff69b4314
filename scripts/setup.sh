#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent; silent when all is there.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache clang libclang-rt-14-dev clang-format
  # libraries
  libluajit2-5.1-dev libcurl4-openssl-dev libzip-dev libssl-dev zlib1g-dev
  nlohmann-json3-dev libasio-dev libglm-dev
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libpng-dev
  libfmt-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  # tests, tools and the demo
  nginx openssl zip unzip xdelta3 python3 xvfb xauth fonts-dejavu-core fonts-wqy-microhei procps
  # baselines of the benches: libarchive's bsdtar beside unzip for extraction
  libarchive-tools
  # LuaUnit, the test framework that game scripts are tested with headless (docs/scripting.md)
  lua-unit
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO="sudo"
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
