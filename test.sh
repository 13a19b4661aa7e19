#!/usr/bin/env bash
# Installs what is missing, builds tavlo and runs every test: the normal build, then everything
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" "$@")

# The layers below the windows build without Qt, so a Qt include that slips below the
# platform's Qt half fails here at once.
cmake -S . -B build-noqt -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVLO_QT=OFF -DTAVLO_TESTS=OFF
cmake --build build-noqt -j "$jobs"

# Leaks that system libraries keep until exit are listed, with their reasons, in the
# suppressions file; set before the build, which already runs the tests to list them.
# The browser engine deletes some of its own objects through a base of a smaller size, which
# AddressSanitizer reports as a new/delete size mismatch whenever a window with a page goes
# away, so that one check is off; in our code the compiler's -Wdelete-non-virtual-dtor (part
# of -Wall, kept free of warnings) stands in for it.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:new_delete_type_mismatch=0
export LSAN_OPTIONS="suppressions=$PWD/tests/support/leak_suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVLO_QT=ON -DTAVLO_SANITIZE=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs" "$@")
