#!/usr/bin/env bash
# The scaling table: wall seconds of the example inversion, the 30 x 30
# forward model (finite differences, dipole-dipole), the factorisation of a
# 10^6-node mesh and the 30 x 30 Jacobian at 1, 2, 4, 8 and 16 threads, alone
# and with a second copy of the same run going at the same time, with the
# speed-up over one thread. Prints the machine's load (uptime) first.
#
#   bench/scaling_table.sh BUILD_DIR [threads ...]
#
# BUILD_DIR holds quorvelx64 and bench/ (configured with -DQUORVEL_BENCH=ON).
# Each run has its own folder (and buffer folder through TMPDIR).
set -u
build=$(cd "${1:?build folder}" && pwd)
shift
threads=${*:-1 2 4 8 16}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/scaling.XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

# One measurement: prints the seconds of the case (from the program's own
# output where it prints them, else the wall time of the process).
measure() {
  local case=$1 t=$2 dir=$3
  mkdir -p "$dir/tmp"
  cd "$dir"
  local start end out
  start=$(date +%s.%N)
  case $case in
  example)
    cp "$source_dir"/examples/survey3d.{dat,ivp,bth} .
    TMPDIR=$dir/tmp OMP_NUM_THREADS=$t "$build/quorvelx64" survey3d.bth >/dev/null 2>&1
    end=$(date +%s.%N); echo "$end - $start" | bc ;;
  forward)
    # The finite-difference dipole-dipole row of the 30 x 30 grid: its total
    # seconds (the column after the correction's seconds).
    out=$(TMPDIR=$dir/tmp OMP_NUM_THREADS=$t "$build/bench/forward_bench" --only 30 2>/dev/null | grep '^30x30 *dipole-dipole *FD')
    [ -z "$out" ] && out=$(TMPDIR=$dir/tmp OMP_NUM_THREADS=$t "$build/bench/forward_bench" 30 2>/dev/null | grep '^30x30 *dipole-dipole *FD')
    if echo "$out" | grep -q '|'; then echo "$out" | awk -F'|' '{split($6,a," "); print a[2]}'
    else echo "$out" | awk '{print $7+$8+$9+$10}'; fi ;;
  factor)
    TMPDIR=$dir/tmp OMP_NUM_THREADS=$t "$build/bench/sparse_bench" fd 1000000 --sources 16 --folder "$dir/tmp" 2>/dev/null |
      awk '$1=="fd" && $2>500000 { if (NF>=21) print $11; else print $7 }' ;;
  jacobian)
    out=$(TMPDIR=$dir/tmp OMP_NUM_THREADS=$t "$build/bench/jacobian_bench" --only 30 2>/dev/null | grep '^30x30 *dipole-dipole *FD')
    [ -z "$out" ] && out=$(TMPDIR=$dir/tmp OMP_NUM_THREADS=$t "$build/bench/jacobian_bench" 30 2>/dev/null | grep '^30x30 *dipole-dipole *FD')
    if echo "$out" | grep -q '|'; then echo "$out" | awk -F'|' '{split($3,a," "); print a[2]}'
    else echo "$out" | awk '{print $7}'; fi ;;
  esac
}

echo "Load before the table: $(uptime)"
printf "%-9s %-13s %7s %9s %8s\n" case machine threads seconds speed-up
for case in example forward factor jacobian; do
  for mode in alone second-copy; do
    one=""
    for t in $threads; do
      if [ $mode = second-copy ]; then
        ( measure $case "$t" "$work/$case-$t-b" >/dev/null ) &
        other=$!
      fi
      s=$(measure $case "$t" "$work/$case-$t-a")
      [ $mode = second-copy ] && wait $other
      [ -z "$one" ] && one=$s
      up=$( [ -n "$s" ] && [ -n "$one" ] && echo "scale=2; $one / $s" | bc 2>/dev/null )
      printf "%-9s %-13s %7s %9s %8s\n" $case $mode "$t" "${s:-failed}" "${up:-}"
    done
  done
done
echo "Load after the table: $(uptime)"
