#!/usr/bin/env bash
# Installs the Debian packages tavlo needs to build, run and test. Safe to run again:
# it only asks apt for what is missing, and refreshes the package lists only then.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libxml2-dev libxslt1-dev libicu-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libsqlite3-dev
  libcpp-httplib-dev python3 python3-aiosmtpd
  xvfb xauth dbus xdotool
  qt6-declarative-dev qt6-webengine-dev
  libhunspell-dev hunspell-en-us
  desktop-file-utils tzdata
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
