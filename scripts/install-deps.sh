#!/usr/bin/env bash
# Installs the Debian packages tavlo needs to build, run and test. Safe to run again:
# it only asks apt for what is missing, and refreshes the package lists only then.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libxml2-dev libxslt1-dev libicu-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev libqt6sql6-sqlite
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libsqlite3-dev
  libcpp-httplib-dev python3 python3-aiosmtpd
  xvfb xauth dbus xdotool openbox
  qt6-declarative-dev qt6-webengine-dev
  libhunspell-dev hunspell-en-us
  desktop-file-utils tzdata locales
  chromium fonts-droid-fallback
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js and npm run the browser checks; a machine that has them from elsewhere keeps its own.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The browser checks' npm packages, at the versions package-lock.json pins. Chromium is Debian's:
# no package may fetch a browser of its own.
browser_checks="$(cd "$(dirname "$0")/.." && pwd)/tests/questionnaire/js/browser"
if [ ! -f "$browser_checks/node_modules/.package-lock.json" ] ||
   [ "$browser_checks/package-lock.json" -nt "$browser_checks/node_modules/.package-lock.json" ]; then
  echo "Installing the browser checks' npm packages"
  (cd "$browser_checks" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts)
fi
