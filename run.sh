#!/usr/bin/env bash
# Installs what is missing, builds tavlo and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
if [ -x build/app/tavlo ]; then
  exec build/app/tavlo "$@"
fi
echo "tavlo: the program's windows are not built yet; the libraries and tests are (see ./test.sh)."
