#!/usr/bin/env bash
# Times the kit's DXF reader beside the two peers on the same generated drawing of 100,000
# entities, ASCII and binary: kitdump (read and dump), ezdxf's readfile, and ogrinfo -ro -al -so.
# Each figure is the least processor time of three runs, in seconds (a shared machine's load
# does not count against any of them); ogrinfo reads no binary DXF, so its binary figure is
# that of its refusal. The model's memory comes from dwgkit_bench.
# usage: bench/dxf_read_peers.sh [BUILD_DIR] [ENTITIES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
count=${2:-100000}
kitdump="$build/platform/kitdump"
[ -x "$kitdump" ] || { echo "no kitdump in $build (build it first)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/make_drawing.py" "$work/drawing.dxf" "$work/drawing_bin.dxf" "$count"

. "$root/bench/best_time.sh"

printf "%-12s %10s %10s %10s %10s\n" file bytes kit ezdxf ogrinfo
for f in drawing.dxf drawing_bin.dxf; do
  path="$work/$f"
  kit=$(best "$kitdump" "$path")
  ez=$(best /usr/bin/python3 -c "import ezdxf, sys; ezdxf.readfile(sys.argv[1])" "$path")
  ogr=$(best ogrinfo -ro -al -so "$path")
  printf "%-12s %10d %10s %10s %10s\n" "$f" "$(stat -c %s "$path")" "$kit" "$ez" "$ogr"
done
if [ -x "$build/bench/dwgkit_bench" ]; then
  KRT_BENCH_DXF="$work/drawing.dxf:$work/drawing_bin.dxf" "$build/bench/dwgkit_bench" \
    --benchmark_counters_tabular=true
fi
