#!/usr/bin/env bash
# Times the kit's DWG writer on a drawing of N entities (lines, arcs, lightweight polylines,
# texts and inserts of one block, in turn): the DXF written as DWG from its model, then that DWG
# written again on itself (every object unchanged, copied). A writer's figure is the time of read
# and write less the time of the read alone (kitdump --kinds), each the least processor time of
# three runs, in seconds; ogrinfo's time to read our DWG stands beside, with the sizes.
# usage: bench/dwg_write_peers.sh [BUILD_DIR] [ENTITIES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
count=${2:-100000}
kitdump="$build/platform/kitdump"
[ -x "$kitdump" ] || { echo "no kitdump in $build (build it first)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work/drawing.dxf" "$count" <<'EOF'
import sys
path, count = sys.argv[1], int(sys.argv[2])
out = ["0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1015", "0", "ENDSEC",
       "0", "SECTION", "2", "TABLES", "0", "TABLE", "2", "LAYER", "70", "2",
       "0", "LAYER", "5", "10", "2", "0", "70", "0", "62", "7", "6", "Continuous",
       "0", "LAYER", "5", "11", "2", "Walls", "70", "0", "62", "2", "6", "Continuous", "0", "ENDTAB", "0", "ENDSEC",
       "0", "SECTION", "2", "BLOCKS", "0", "BLOCK", "5", "20", "8", "0", "2", "MARK", "70", "0", "10", "0", "20", "0", "30", "0",
       "0", "CIRCLE", "5", "21", "8", "0", "10", "0", "20", "0", "30", "0", "40", "1",
       "0", "LINE", "5", "22", "8", "0", "10", "-1", "20", "0", "30", "0", "11", "1", "21", "0", "31", "0",
       "0", "ENDBLK", "5", "23", "8", "0", "0", "ENDSEC", "0", "SECTION", "2", "ENTITIES"]
for i in range(count):
    x, y, h = (i % 400) * 10.0, (i // 400) * 10.0, "%X" % (0x100 + i)
    k = i % 5
    if k == 0:
        out += ["0", "LINE", "5", h, "8", "Walls", "10", str(x), "20", str(y), "30", "0", "11", str(x + 7.5), "21", str(y + 3.25), "31", "0"]
    elif k == 1:
        out += ["0", "ARC", "5", h, "8", "0", "10", str(x), "20", str(y), "30", "0", "40", "4", "50", "15", "51", "200"]
    elif k == 2:
        out += ["0", "LWPOLYLINE", "5", h, "8", "0", "90", "4", "70", "1"]
        for px, py in ((x, y), (x + 3, y), (x + 3, y + 3), (x, y + 3)):
            out += ["10", str(px), "20", str(py)]
    elif k == 3:
        out += ["0", "TEXT", "5", h, "8", "0", "10", str(x), "20", str(y), "30", "0", "40", "2.5", "1", "Text %d" % i]
    else:
        out += ["0", "INSERT", "5", h, "8", "0", "2", "MARK", "10", str(x), "20", str(y), "30", "0", "50", "30"]
out += ["0", "ENDSEC", "0", "EOF"]
open(path, "w").write("\n".join(out) + "\n")
EOF

. "$root/bench/best_time.sh"

"$kitdump" --save-dwg "$work/drawing.dwg" "$work/drawing.dxf"
read_dxf=$(best "$kitdump" --kinds "$work/drawing.dxf")
write_model=$(best "$kitdump" --save-dwg "$work/model.dwg" "$work/drawing.dxf")
read_dwg=$(best "$kitdump" --kinds "$work/drawing.dwg")
write_copy=$(best "$kitdump" --save-dwg "$work/copy.dwg" "$work/drawing.dwg")
ogr="-"
if [ -x /usr/bin/ogrinfo ]; then ogr=$(best /usr/bin/ogrinfo -ro -al -so "$work/drawing.dwg"); fi
printf "%-22s %10s %10s %10s %10s %12s\n" write from_bytes written kit_read kit_write ogrinfo_read
printf "%-22s %10d %10d %10s %10.3f %12s\n" "from model (DXF)" "$(stat -c %s "$work/drawing.dxf")" \
  "$(stat -c %s "$work/model.dwg")" "$read_dxf" "$(echo "$write_model - $read_dxf" | bc -l)" "$ogr"
printf "%-22s %10d %10d %10s %10.3f %12s\n" "on its base (DWG)" "$(stat -c %s "$work/drawing.dwg")" \
  "$(stat -c %s "$work/copy.dwg")" "$read_dwg" "$(echo "$write_copy - $read_dwg" | bc -l)" "$ogr"
