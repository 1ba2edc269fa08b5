#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the demo and the benchmarks need.
# Idempotent and without prompts; skips apt entirely when everything is already there.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  libjpeg62-turbo-dev lzma-dev liblzma-dev xz-utils
  libhidapi-dev
  qt6-base-dev fonts-wqy-zenhei libasound2-dev xvfb xauth espeak-ng
  openjdk-17-jdk-headless
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl python3 python3-pil python3-websockets libjpeg-turbo-progs
  clang libclang-rt-14-dev
  chromium curl nodejs
)
# One query for every package: what it does not list as installed is missing.
installed=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${PKGS[@]}" 2>/dev/null | sed -n 's/^installed //p' || true)
missing=()
for p in "${PKGS[@]}"; do
  [[ $'\n'"$installed"$'\n' == *$'\n'"$p"$'\n'* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
