#!/usr/bin/env bash
# run-bench.sh: times vazuz against the I/O floor on generated systems.
#
# For each size it generates a pristine tree (bench/generate), then, in COPY
# and in LIST mode, runs the floor program and vazuz in pairs, one right
# after the other, each on a fresh copy of the tree (the copies and a sync
# are not timed, and leave the tree in the page cache: a warm cache). It
# prints the median times, the ratio vazuz/floor (the median of the pairs'
# ratios, so that the machine's changing load falls on both programs of a
# pair), the cost per message, vazuz's peak resident memory,
# the transfer cost per personal message in one big Squish area, and
# PASS/FAIL for each target:
#   ratio vazuz/floor <= 1.25 at every size and mode
#   per-message cost at the largest size within 1.2x of the smallest
#   peak resident memory of vazuz < 16 MB
#
# usage: bench/run-bench.sh [--quick] [--reps N] [--vazuz PATH] [--build DIR]
#                           [--work DIR] [--personal-type msg|squish] [--keep]
#   --quick          small sizes and 3 repetitions, to try it out
#   --reps N         pairs of runs per size and mode (default 7)
#   --vazuz PATH     the program to time (default: built in the --build dir)
#   --build DIR      where the tools (and vazuz) are built (default build-bench)
#   --work DIR       where the trees go (default ${TMPDIR:-/tmp}/tavo-bench)
#   --personal-type  format of the personal area (default msg)
#   --keep           keep the trees afterwards
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
quick=0 reps="" vazuz="" build="$repo/build-bench" work="${TMPDIR:-/tmp}/tavo-bench"
personal_type=msg keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --reps) reps=$2; shift ;;
    --vazuz) vazuz=$(realpath "$2"); shift ;;
    --build) build=$(realpath -m "$2"); shift ;;
    --work) work=$(realpath -m "$2"); shift ;;
    --personal-type) personal_type=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-bench.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

if [ "$quick" = 1 ]; then
  sizes=("10 5000" "20 20000" "50 100000")
  transfer_messages=20000
  reps=${reps:-3}
else
  sizes=("20 20000" "200 200000" "500 1000000")
  transfer_messages=100000
  reps=${reps:-7}
fi

# ---- build ----
for tool in cmake ninja; do
  command -v $tool >/dev/null || { echo "run-bench.sh: $tool is missing (apt-get install cmake ninja-build)" >&2; exit 1; }
done
targets="generate floor timed-run"
[ -z "$vazuz" ] && targets="$targets vazuz"
echo "building $targets in $build"
mkdir -p "$build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVO_BENCH=ON -DTAVO_TESTS=OFF >"$build/run-bench-cmake.log" 2>&1 ||
  { cat "$build/run-bench-cmake.log" >&2; echo "run-bench.sh: configuring failed (Google Benchmark: apt-get install libbenchmark-dev)" >&2; exit 1; }
ninja -C "$build" $targets >"$build/run-bench-ninja.log" 2>&1 || { tail -30 "$build/run-bench-ninja.log" >&2; exit 1; }
generate=$build/bench/generate floor=$build/bench/floor timed=$build/bench/timed-run
[ -z "$vazuz" ] && vazuz=$build/vazuz
[ -x "$vazuz" ] || { echo "run-bench.sh: no program at $vazuz" >&2; exit 1; }

mkdir -p "$work"
results=$work/results.txt
: >"$results"
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"/tree-* "$work"/run-*; }
trap cleanup EXIT

# ---- helpers ----
median() { sort -n | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p"; }

# generate NAME ARGS...: a pristine tree in $work/tree-NAME
generate_tree() {
  local name=$1; shift
  local start end
  rm -rf "$work/tree-$name"
  start=$(date +%s.%N)
  "$generate" --dir "$work/tree-$name" --personal-type "$personal_type" "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN {printf "%.1f", e - s}'
}

# restore NAME: fresh copies of the tree for both programs of one pair,
# written out before either runs.
restore() {
  local program
  for program in floor vazuz; do
    rm -rf "$work/run-$program"
    cp -a "$work/tree-$1" "$work/run-$program"
  done
  sync
}

# How many messages the personal area of a program's run copy holds.
personal_count() {
  local personal=$work/run-$1/personal
  if [ "$personal_type" = squish ]; then
    [ -f "$personal/tavo.sqd" ] && od -An -tu4 -j4 -N4 "$personal/tavo.sqd" | tr -d ' ' || echo 0
  else
    find "$personal" -maxdepth 1 -iname '*.msg' | wc -l
  fi
}

# timed_run NAME MODE PROGRAM PAIR: one timed run on the program's fresh
# copy; appends "NAME MODE PROGRAM wall_us maxrss_kb copies PAIR" to the results.
timed_run() {
  local name=$1 mode=$2 program=$3 pair=$4 line code
  if [ "$program" = vazuz ]; then
    local cfg=TAVO.CFG
    [ "$mode" = LIST ] && cfg=TAVOLIST.CFG
    line=$("$timed" -C "$work/run-vazuz" -o "$work/vazuz.out" -- "$vazuz" "-C$cfg")
  else
    line=$("$timed" -C "$work/run-floor" -o "$work/floor.out" -- "$floor" --mode "${mode,,}")
  fi
  code=$(echo "$line" | field exit)
  if [ "$code" != 0 ]; then
    echo "  $program $mode exited with $code; its last lines:" >&2
    tail -5 "$work/$program.out" >&2
  fi
  echo "$name $mode $program $(echo "$line" | field wall_us) $(echo "$line" | field maxrss_kb) $(personal_count "$program") $pair" >>"$results"
}

# Runs the floor and vazuz $reps times each in one mode, as pairs: both
# copies are made first, then the two programs run one right after the
# other (which goes first alternates), so that a change in the machine's
# load between pairs falls on both.
alternate() {
  local name=$1 mode=$2 r
  for ((r = 0; r < reps; r++)); do
    restore "$name"
    if ((r % 2)); then timed_run "$name" "$mode" vazuz "$r"; timed_run "$name" "$mode" floor "$r"
    else timed_run "$name" "$mode" floor "$r"; timed_run "$name" "$mode" vazuz "$r"; fi
  done
}

median_of() { awk -v n="$1" -v m="$2" -v p="$3" '$1==n && $2==m && $3==p {print $4}' "$results" | median; }
# The median of vazuz/floor over the pairs of one size and mode.
pair_ratio() {
  awk -v n="$1" -v m="$2" '$1==n && $2==m {t[$3, $7]=$4; pairs[$7]=1}
    END {for (p in pairs) if (t["floor", p] > 0) print t["vazuz", p] / t["floor", p]}' "$results" | median
}
max_rss() { awk -v n="$1" -v p="$2" '$1==n && $3==p && $5>x {x=$5} END {print x+0}' "$results"; }
wrote() { awk -v n="$1" -v m="$2" -v p="$3" '$1==n && $2==m && $3==p {print $6; exit}' "$results"; }

verdicts=()
verdict() {  # verdict OK TEXT
  if [ "$1" = 1 ]; then verdicts+=("PASS  $2"); else verdicts+=("FAIL  $2"); fi
}
le() { awk -v a="$1" -v b="$2" 'BEGIN {print (a <= b) ? 1 : 0}'; }

# ---- the sizes ----
echo "vazuz: $vazuz"
echo "work:  $work   repetitions: $reps   personal area: $personal_type   warm cache"
echo
first_name="" last_name=""
for size in "${sizes[@]}"; do
  read -r areas messages <<<"$size"
  name="${areas}x${messages}"
  [ -z "$first_name" ] && first_name=$name
  last_name=$name
  seconds=$(generate_tree "$name" --areas "$areas" --messages "$messages" --msg-share 0.1 --personal-share 0.001 --read-share 0.5)
  personal=$(sed -n 's/^personal-messages //p' "$work/tree-$name/bench.manifest")
  du=$(du -sh "$work/tree-$name" | cut -f1)
  printf '%s areas, %s messages (%s personal, %s on disk), generated in %s s\n' "$areas" "$messages" "$personal" "$du" "$seconds"
  printf '  %-5s %10s %10s %7s %13s %13s %9s %s\n' mode "vazuz ms" "floor ms" ratio "vazuz ns/msg" "floor ns/msg" "peak RSS" "copies"
  for mode in COPY LIST; do
    alternate "$name" "$mode"
    v=$(median_of "$name" "$mode" vazuz) f=$(median_of "$name" "$mode" floor)
    ratio=$(pair_ratio "$name" "$mode" | awk '{printf "%.2f", $1}')
    awk -v m="$mode" -v v="$v" -v f="$f" -v r="$ratio" -v n="$messages" -v rss="$(max_rss "$name" vazuz)" \
        -v w="$(wrote "$name" "$mode" vazuz)/$(wrote "$name" "$mode" floor)" \
      'BEGIN {printf "  %-5s %10.1f %10.1f %7s %13.0f %13.0f %6.1f MB %s\n", m, v/1000, f/1000, r, v*1000/n, f*1000/n, rss/1024, w}'
    verdict "$(le "$ratio" 1.25)" "ratio vazuz/floor $mode at $messages messages: $ratio (<= 1.25)"
  done
  echo
  [ "$keep" = 1 ] || rm -rf "$work/tree-$name" "$work"/run-*
done

# ---- linear cost: per message at the largest size against the smallest ----
read -r _ small <<<"${sizes[0]}"
read -r _ large <<<"${sizes[${#sizes[@]}-1]}"
for mode in COPY LIST; do
  growth=$(awk -v a="$(median_of "$first_name" "$mode" vazuz)" -v b="$(median_of "$last_name" "$mode" vazuz)" \
               -v s="$small" -v l="$large" 'BEGIN {printf "%.2f", (b / l) / (a / s)}')
  verdict "$(le "$growth" 1.2)" "per-message cost $mode at $large / at $small messages: $growth (<= 1.2)"
done
rss=$(awk '$3=="vazuz" && $5>x {x=$5} END {print x+0}' "$results")
verdict "$(le "$rss" 16383)" "peak resident memory of vazuz: $(awk -v k="$rss" 'BEGIN {printf "%.1f", k/1024}') MB (< 16 MB)"

# ---- transfer cost per personal message, one Squish area ----
echo "transfer: one Squish area of $transfer_messages messages, COPY"
printf '  %-9s %10s %10s %s\n' personal "vazuz ms" "floor ms" copies
for count in 1 100; do
  name="transfer$count"
  generate_tree "$name" --areas 1 --messages "$transfer_messages" --msg-share 0 --personal-count "$count" --read-share 0.5 >/dev/null
  alternate "$name" COPY
  awk -v c="$count" -v v="$(median_of "$name" COPY vazuz)" -v f="$(median_of "$name" COPY floor)" \
      -v w="$(wrote "$name" COPY vazuz)/$(wrote "$name" COPY floor)" \
    'BEGIN {printf "  %-9s %10.1f %10.1f %s\n", c, v/1000, f/1000, w}'
  [ "$keep" = 1 ] || rm -rf "$work/tree-$name" "$work"/run-*
done
awk -v v1="$(median_of transfer1 COPY vazuz)" -v v100="$(median_of transfer100 COPY vazuz)" \
    -v f1="$(median_of transfer1 COPY floor)" -v f100="$(median_of transfer100 COPY floor)" \
  'BEGIN {printf "  per personal message: vazuz %.1f us, floor %.1f us\n", (v100-v1)/99, (f100-f1)/99}'
echo

echo "targets:"
for line in "${verdicts[@]}"; do echo "  $line"; done
echo "(copies: messages in the personal area after the first vazuz/floor run; raw timings in $results)"
case "${verdicts[*]}" in *FAIL*) exit 1 ;; esac
