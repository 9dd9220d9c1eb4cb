#!/usr/bin/env bash
# Times the kit's binary drawing reader beside GDAL's CAD driver on the same files: kitdump (read
# and dump) and ogrinfo -ro -al -so. Each figure is the least processor time of three runs, in
# seconds. Then dwgkit_bench reads each file into the model from memory, with the model's memory
# over the file's size (model_per_file_byte).
# usage: bench/dwg_read_peers.sh BUILD_DIR FILE.dwg...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: bench/dwg_read_peers.sh BUILD_DIR FILE.dwg..." >&2; exit 2; }
build=$1
shift
kitdump="$build/platform/kitdump"
[ -x "$kitdump" ] || { echo "no kitdump in $build (build it first)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$root/bench/best_time.sh"

printf "%-28s %10s %10s %10s\n" file bytes kit ogrinfo
list=""
for path in "$@"; do
  printf "%-28s %10d %10s %10s\n" "$(basename "$path")" "$(stat -c %s "$path")" \
    "$(best "$kitdump" "$path")" "$(best ogrinfo -ro -al -so "$path")"
  list="${list:+$list:}$path"
done
if [ -x "$build/bench/dwgkit_bench" ]; then
  KRT_BENCH_DXF="$list" "$build/bench/dwgkit_bench" --benchmark_counters_tabular=true
fi
