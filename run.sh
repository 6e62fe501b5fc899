#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts one of the programs:
#   ./run.sh qimralink [design]
set -euo pipefail
# The program starts in the checkout; a design named relative to the folder
# the command was typed in is found through this.
caller=$PWD
cd "$(dirname "$0")"
program=${1:-qimralink}
shift || true
case "$program" in
  qimralink|qimralan|inst_qmr) ;;
  *) echo "usage: ./run.sh qimralink|qimralan|inst_qmr [arguments]" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh

build=build/release
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
# The target list is read whole before it is looked at: a reader that left at
# its first match would end the build tool by a broken pipe, failing the
# pipeline though the program is there.
targets=$(cmake --build "$build" --target help)
if ! grep -q "^$program:" <<<"$targets"; then
  echo "$program is not part of this build yet." >&2
  exit 1
fi
cmake --build "$build" --target "$program" -j "$(nproc 2>/dev/null || echo 2)"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "No display found. Start it under a virtual display, for example:" >&2
  echo "  xvfb-run -a ./run.sh $program $*" >&2
  exit 1
fi
exe=$(find "$build" -maxdepth 3 -type f -name "$program" -perm -u+x -print -quit)
QIMRA_CALLER_DIR="$caller" exec "$exe" "$@"
