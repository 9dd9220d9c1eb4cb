#!/usr/bin/env bash
# Times the kit's DXF writer beside ezdxf's saveas on the generated drawing of 100,000
# entities, ASCII and binary, each written back unchanged in its own form. A writer's figure is
# the time of read and write less the time of the read alone (kitdump --kinds reads and counts;
# ezdxf's readfile), each the least processor time of three runs, in seconds. The written
# sizes stand beside the original's.
# usage: bench/dxf_write_peers.sh [BUILD_DIR] [ENTITIES]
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

printf "%-16s %10s %10s %10s %10s %10s %10s\n" file bytes written kit_read kit_write ezdxf_read ezdxf_write
for f in drawing.dxf drawing_bin.dxf; do
  path="$work/$f"
  if [ "$f" = drawing.dxf ]; then option=--save-dxf fmt=asc; else option=--save-dxf-binary fmt=bin; fi
  read_kit=$(best "$kitdump" --kinds "$path")
  both_kit=$(best "$kitdump" "$option" "$work/out_$f" "$path")
  read_ez=$(best /usr/bin/python3 -c "import ezdxf, sys; ezdxf.readfile(sys.argv[1])" "$path")
  both_ez=$(best /usr/bin/python3 -c "import ezdxf, sys; ezdxf.readfile(sys.argv[1]).saveas(sys.argv[2], fmt=sys.argv[3])" \
    "$path" "$work/ez_$f" "$fmt")
  printf "%-16s %10d %10d %10s %10.3f %10s %10.3f\n" "$f" "$(stat -c %s "$path")" "$(stat -c %s "$work/out_$f")" \
    "$read_kit" "$(echo "$both_kit - $read_kit" | bc -l)" "$read_ez" "$(echo "$both_ez - $read_ez" | bc -l)"
done
