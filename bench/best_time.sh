# Sourced by the peer timing scripts: best COMMAND... prints the least processor time (user +
# system, seconds) of three runs of the command; $work is the caller's scratch folder.
best() {
  local best="" t
  for _ in 1 2 3; do
    # time writes its figure to a file of its own: the command's output and errors are dropped.
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>/dev/null || true
    t=$(tail -1 "$work/time" | awk '{print $1 + $2}')
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  printf "%.3f" "$best"
}
