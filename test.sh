#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (sanitizers on) and
# runs every test with CTest. The exit code is CTest's.
set -uo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh || exit 1

build=build/test
jobs=$(nproc 2>/dev/null || echo 2)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths inside the checkout count relative to it, so a fresh clone in another
  # folder reuses the cache.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  # The Qt folders compile against precompiled headers, which ccache caches
  # only when told to overlook the macros and times inside them.
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQIMRA_SANITIZE=ON -DQIMRA_TESTS=ON \
  "${launcher[@]}" >/dev/null || exit 1
cmake --build "$build" -j "$jobs" || exit 1

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
