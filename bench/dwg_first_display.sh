#!/usr/bin/env bash
# Opens each DWG file in krtview and draws it once at 1600 x 1200 into a PNG: the least processor
# time of three runs (seconds), the most memory the process held (maximum resident set) over the
# file's size, and the share of the file's objects the kit kept raw (kitdump --kinds).
# usage: bench/dwg_first_display.sh BUILD_DIR FILE.dwg...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: bench/dwg_first_display.sh BUILD_DIR FILE.dwg..." >&2; exit 2; }
build=$1
shift
krtview="$build/hosts/krtview"
kitdump="$build/platform/kitdump"
for p in "$krtview" "$kitdump"; do [ -x "$p" ] || { echo "no $p (build it first)"; exit 1; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$root/bench/best_time.sh"

printf "%-24s %10s %8s %12s %10s\n" file bytes seconds memory/file raw-share
for path in "$@"; do
  bytes=$(stat -c %s "$path")
  seconds=$(best "$krtview" "$path" --png "$work/out.png" --size 1600x1200)
  /usr/bin/time -f "%M" -o "$work/rss" "$krtview" "$path" --png "$work/out.png" --size 1600x1200 \
    >/dev/null 2>&1 || true
  kib=$(tail -1 "$work/rss")
  "$kitdump" --kinds "$path" >"$work/kinds"
  objects=$(awk -F'\t' '$1 == "kind" && $2 != "CLASS" && $2 != "SECTION" && $2 != "ENDSEC" &&
                        $2 != "TABLE" && $2 != "ENDTAB" && $2 != "EOF" { n += $3 } END { print n }' "$work/kinds")
  raw=$(grep -c '^raw' "$work/kinds" || true)
  printf "%-24s %10d %8s %12.2f %9.1f%%\n" "$(basename "$path")" "$bytes" "$seconds" \
    "$(echo "$kib * 1024 / $bytes" | bc -l)" "$(echo "100 * $raw / $objects" | bc -l)"
done
