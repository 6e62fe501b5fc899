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
# Line tables only (-g1): the sanitizers' reports still name file and line,
# and the build takes about half the time full debug information takes.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DQIMRA_SANITIZE=ON -DQIMRA_TESTS=ON "${launcher[@]}" >/dev/null || exit 1
cmake --build "$build" -j "$jobs" || exit 1

# A test program killed while it held one of its folders that stop answering
# leaves the mount behind; a later test that walks the temporary folder would
# wait in it for ever. End such connections and unmount them first.
# (The connection's number is read from the mount table: a stat of the mount
# would wait too.)
if [[ -d /sys/fs/fuse/connections ]] && ! mountpoint -q /sys/fs/fuse/connections; then
  mount -t fusectl none /sys/fs/fuse/connections 2>/dev/null || true
fi
while read -r _ _ devno _ mount _; do
  [[ "$mount" == *qimra-stuck-* ]] || continue
  conn=/sys/fs/fuse/connections/${devno#0:}/abort
  [[ "$devno" == 0:* && -w "$conn" ]] && echo 1 > "$conn"
  fusermount3 -u -z "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
done < /proc/self/mountinfo

export QT_QPA_PLATFORM=offscreen
# Most tests wait for a simulated machine, a timer or a folder rather than
# compute, so twice as many run as there are processors (the suite passes at
# four times as many).
ctest --test-dir "$build" --output-on-failure -j "$((jobs * 2))" --timeout 300
