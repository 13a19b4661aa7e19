#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (in build-fuzz/) and fuzzes one target, starting from its seed corpus.
#   scripts/fuzz.sh <target> [seconds]     e.g. scripts/fuzz.sh answers_document 600
# Targets: answers_document answers_table soap_reply questionnaire_file vcard_book tips_feed settings_values.
# New inputs that reach new code go to build-fuzz/corpus/<target>; crashes to build-fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?"usage: scripts/fuzz.sh <target> [seconds]"}
seconds=${2:-60}

./scripts/install-deps.sh
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y clang libclang-rt-14-dev
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVLO_QT=OFF -DTAVLO_TESTS=OFF -DTAVLO_FUZZ=ON
cmake --build build-fuzz -j "$(nproc)" --target "fuzz_$target"

mkdir -p "build-fuzz/corpus/$target" build-fuzz/crashes
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=1024 -max_len=65536 \
  -artifact_prefix=build-fuzz/crashes/ "build-fuzz/corpus/$target" "fuzz/corpus/$target"
