#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing,
# and any further packages named on the command line.
set -euo pipefail

# The build; the tests (with Chromium and a font, which draw caskro-odds'
# page, and zlib, which reads its screenshots back); the Debian package
# (dpkg-shlibdeps), its lint, and the lint of its manual pages with the
# system's pages they name (fcntl(2), write(2)).
packages=(cmake ninja-build g++ pkg-config libtelnet-dev
          libgtest-dev libgmock-dev libvterm-dev faketime socat python3 chromium fonts-dejavu-core zlib1g-dev
          dpkg-dev file mandoc lintian manpages-dev
          "$@")
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
