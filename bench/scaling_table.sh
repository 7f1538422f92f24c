#!/usr/bin/env bash
# The scaling table: seconds of the example inversion (the whole batch run of
# examples/survey3d.bth), the 30 x 30 forward model (finite differences,
# dipole-dipole: memory check, mesh, solve and data), the factorisation of a
# 10^6-node mesh and the 30 x 30 Jacobian (the same case) at 1, 2, 4, 8 and
# 16 threads, alone and with a second copy of the same run going at the same
# time, with the speed-up over one thread of each row. Prints the machine's
# load (uptime) before and after.
#
#   bench/scaling_table.sh [BUILD_DIR] [threads ...]
#
# BUILD_DIR (default: build beside this folder) holds quorvelx64 and bench/
# (configured with -DQUORVEL_BENCH=ON). CASES chooses the rows (default
# "example forward factor jacobian") and MODES the machine states (default
# "alone second-copy"), e.g.
#
#   CASES="example forward" MODES=alone bench/scaling_table.sh build 1 4 16
#
# Each run has its own folder (and buffer folder through TMPDIR); the
# program runs without a display, as a batch run on a server does.
set -u
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source_dir/build}
[ $# -gt 0 ] && shift
build=$(cd "$build" && pwd) || exit 1
threads=${*:-1 2 4 8 16}
cases=${CASES:-example forward factor jacobian}
modes=${MODES:-alone second-copy}
work=$(mktemp -d /tmp/scaling.XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# One measurement: prints the seconds of the case (from the program's own
# output where it prints them, else the wall time of the process).
measure() {
  local case=$1 t=$2 dir=$3
  mkdir -p "$dir/tmp"
  cd "$dir" || return
  local start end out
  case $case in
  example)
    cp "$source_dir"/examples/survey3d.{dat,ivp,bth} .
    start=$(date +%s.%N)
    TMPDIR=$dir/tmp OMP_NUM_THREADS=$t "$build/quorvelx64" survey3d.bth >/dev/null 2>&1
    end=$(date +%s.%N)
    [ -s survey3d.inv ] && echo "$end - $start" | bc ;;
  forward)
    # The total seconds column (after the correction's seconds).
    out=$(TMPDIR=$dir/tmp OMP_NUM_THREADS=$t "$build/bench/forward_bench" --only 30 fd-dd 2>/dev/null |
          grep '^30x30 *dipole-dipole *FD')
    echo "$out" | awk -F'|' 'NF >= 6 {split($6, a, " "); print a[2]}' ;;
  factor)
    TMPDIR=$dir/tmp OMP_NUM_THREADS=$t "$build/bench/sparse_bench" fd 1000000 --sources 16 --folder "$dir/tmp/" 2>/dev/null |
      awk '$1 == "fd" && $2 > 500000 && NF >= 21 { print $11 }' ;;
  jacobian)
    # The wall seconds of the Jacobian stage.
    out=$(TMPDIR=$dir/tmp OMP_NUM_THREADS=$t "$build/bench/jacobian_bench" --only 30 fd-dd 2>/dev/null |
          grep '^30x30 *dipole-dipole *FD')
    echo "$out" | awk -F'|' 'NF >= 3 {split($3, a, " "); print a[2]}' ;;
  esac
}

echo "Load before the table: $(uptime)"
printf "%-9s %-12s %7s %9s %8s\n" case machine threads seconds speed-up
for case in $cases; do
  for mode in $modes; do
    one=""
    for t in $threads; do
      other=""
      if [ "$mode" = second-copy ]; then
        ( measure "$case" "$t" "$work/$case-$mode-$t-b" >/dev/null ) &
        other=$!
      fi
      s=$(measure "$case" "$t" "$work/$case-$mode-$t-a")
      [ -n "$other" ] && wait "$other"
      [ -z "$one" ] && [ "$t" = 1 ] && one=$s
      up=""
      [ -n "$s" ] && [ -n "$one" ] && up=$(echo "scale=2; $one / $s" | bc 2>/dev/null)
      printf "%-9s %-12s %7s %9.2f %8s\n" "$case" "$mode" "$t" "${s:-0}" "${up:-}"
      [ -z "$s" ] && echo "  ($case on $t threads failed)"
    done
  done
done
echo "Load after the table: $(uptime)"
