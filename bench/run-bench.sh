#!/usr/bin/env bash
# run-bench.sh: times vazuz against the I/O floor on generated systems.
#
# Two layouts of the same kind of system (bench/generate): "split", each
# format's areas in a directory of their own and every area with its
# lastread file, and "tosser", every base in one message base directory as
# a tosser keeps them, with lastread files for 10% of the areas only; the
# areas are 10% *.MSG and 90% Squish, and one more tosser size is 60% JAM
# (10% *.MSG, 30% Squish), its JAM areas listed in TAVO.CFG. For
# each size it generates a pristine tree, then, in COPY and in LIST mode
# (and MOVE at one size), runs the floor program and vazuz in pairs, one
# right after the other, each on a fresh copy of the tree (the copies and
# a sync are not timed, and leave the tree in the page cache: a warm
# cache). It prints the median times, the ratio vazuz/floor (the median of
# the pairs' ratios, so that the machine's changing load falls on both
# programs of a pair), the costs per message and per area, vazuz's peak
# resident memory, the peak memory with one index of 100 MB in the tree,
# the system calls per area without a lastread file (strace -c -f), the
# transfer cost per personal message in one big Squish area, and PASS/FAIL
# for each target:
#   ratio vazuz/floor <= 1.15 at every size of both layouts (the JAM-heavy
#     one too), COPY and LIST
#   split layout: cost per message at the largest size within 1.2x of the smallest
#   tosser layout: cost per area and per message at the largest size
#     within 1.2x of the smallest (the same number of messages per area)
#   peak resident memory of vazuz < 16 MB at every size and mode, also
#     with one index of 100 MB in the tree
#   system calls per area without a lastread file the same at every size
#     of the tosser layout (within 1.2x; the JAM-heavy size apart), where
#     strace can be had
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
    -h|--help) sed -n '2,40p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-bench.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

# Sizes: "LAYOUT AREAS MESSAGES MODES [JAM SHARE]". The tosser sizes hold
# 100 messages an area, so that their costs per area and per message
# compare alike; the one with a JAM share stands apart from that comparison.
if [ "$quick" = 1 ]; then
  sizes=("split 10 5000 COPY,LIST" "split 20 20000 COPY,LIST" "split 50 100000 COPY,LIST"
         "tosser 100 10000 COPY,LIST" "tosser 1000 100000 COPY,LIST,MOVE" "tosser 1000 100000 COPY,LIST,MOVE 0.6")
  transfer_messages=20000
  reps=${reps:-3}
else
  sizes=("split 20 20000 COPY,LIST" "split 200 200000 COPY,LIST" "split 500 1000000 COPY,LIST"
         "tosser 200 20000 COPY,LIST" "tosser 2000 200000 COPY,LIST,MOVE" "tosser 10000 1000000 COPY,LIST"
         "tosser 2000 200000 COPY,LIST,MOVE 0.6")
  transfer_messages=100000
  reps=${reps:-7}
fi
# The tree with one huge index: a small tosser system and one more area.
huge_index_mb=100 huge_size="tosser 200 20000 COPY,LIST,MOVE"
ratio_limit=1.15 growth_limit=1.2 rss_limit_kb=16383

# ---- build ----
for tool in cmake ninja; do
  command -v $tool >/dev/null || { echo "run-bench.sh: $tool is missing (apt-get install cmake ninja-build)" >&2; exit 1; }
done
targets=(generate floor timed-run)
[ -z "$vazuz" ] && targets+=(vazuz)
echo "building ${targets[*]} in $build"
mkdir -p "$build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVO_BENCH=ON -DTAVO_TESTS=OFF >"$build/run-bench-cmake.log" 2>&1 ||
  { cat "$build/run-bench-cmake.log" >&2; echo "run-bench.sh: configuring failed (Google Benchmark: apt-get install libbenchmark-dev)" >&2; exit 1; }
ninja -C "$build" "${targets[@]}" >"$build/run-bench-ninja.log" 2>&1 || { tail -30 "$build/run-bench-ninja.log" >&2; exit 1; }
generate=$build/bench/generate floor=$build/bench/floor timed=$build/bench/timed-run
[ -z "$vazuz" ] && vazuz=$build/vazuz
[ -x "$vazuz" ] || { echo "run-bench.sh: no program at $vazuz" >&2; exit 1; }

# strace counts the system calls; Debian packages it.
strace_note=""
if ! command -v strace >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing strace (apt-get install strace) to count system calls"
    apt-get install -y strace >"$build/run-bench-apt.log" 2>&1 || true
  fi
  command -v strace >/dev/null || strace_note="strace is missing (apt-get install strace): system calls not counted"
fi

mkdir -p "$work"
results=$work/results.txt syscalls=$work/syscalls.txt
: >"$results"
: >"$syscalls"
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"/tree-* "$work"/run-*; }
trap cleanup EXIT

# ---- helpers ----
median() { sort -n | awk '{v[NR]=$1} END {if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p"; }
manifest_of() { echo "$work/tree-$1/bench.manifest"; }

# generate NAME ARGS...: a pristine tree in $work/tree-NAME; prints the seconds it took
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

# set_command PROGRAM MODE: the program's command line in that mode, run
# from the tree's root, into ${command[@]}.
set_command() {
  if [ "$1" = vazuz ]; then
    local cfg=TAVO.CFG
    [ "$2" = LIST ] && cfg=TAVOLIST.CFG
    [ "$2" = MOVE ] && cfg=TAVOMOVE.CFG
    command=("$vazuz" "-C$cfg")
  else
    command=("$floor" --mode "${2,,}")
  fi
}

# timed_run NAME MODE PROGRAM PAIR: one timed run on the program's fresh
# copy; appends "NAME MODE PROGRAM wall_us maxrss_kb copies PAIR" to the results.
timed_run() {
  local name=$1 mode=$2 program=$3 pair=$4 line code
  set_command "$program" "$mode"
  line=$("$timed" -C "$work/run-$program" -o "$work/$program.out" -- "${command[@]}")
  code=$(echo "$line" | field exit)
  if [ "$code" != 0 ]; then
    echo "  $program $mode exited with $code; its last lines:" >&2
    tail -5 "$work/$program.out" >&2
  fi
  echo "$name $mode $program $(echo "$line" | field wall_us) $(echo "$line" | field maxrss_kb) $(personal_count "$program") $pair" >>"$results"
}

# Runs the floor and vazuz N times each in one mode, as pairs: both
# copies are made first, then the two programs run one right after the
# other (which goes first alternates), so that a change in the machine's
# load between pairs falls on both.
alternate() {  # NAME MODE PAIRS
  local name=$1 mode=$2 pairs=$3 r
  for ((r = 0; r < pairs; r++)); do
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
mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k/1024}'; }

verdicts=()
verdict() {  # verdict OK TEXT
  if [ "$1" = 1 ]; then verdicts+=("PASS  $2"); else verdicts+=("FAIL  $2"); fi
}
le() { awk -v a="$1" -v b="$2" 'BEGIN {print (a <= b) ? 1 : 0}'; }

# The system calls of one COPY run under strace -c -f on a copy of the
# tree whose lastread files are all removed: "calls getdents64_calls".
count_syscalls() {  # NAME PROGRAM
  local run=$work/run-$2 out=$work/strace-$2.txt
  rm -rf "$run"
  cp -a "$work/tree-$1" "$run"
  awk '$1=="area" && $5!="-" {print $5}' "$(manifest_of "$1")" | (cd "$run" && xargs -r rm -f)
  sync
  set_command "$2" COPY
  (cd "$run" && strace -c -f -o "$out" -- "${command[@]}" >/dev/null 2>&1) || true
  awk '$NF=="total" {t=$4} $NF=="getdents64" {g=$4} END {print t+0, g+0}' "$out"
}

# ---- the sizes ----
echo "vazuz: $vazuz"
echo "work:  $work   repetitions: $reps   personal area: $personal_type   warm cache"
echo
for size in "${sizes[@]}"; do
  read -r layout areas messages modes jam <<<"$size"
  name="$layout-${areas}x${messages}" shares=() kind="$layout layout"
  if [ -n "$jam" ]; then
    name="$layout-jam-${areas}x${messages}" shares=(--share "jam=$jam")
    kind="$layout layout, $(awk -v j="$jam" 'BEGIN {printf "%d", j * 100}')% JAM"
  fi
  seconds=$(generate_tree "$name" --layout "$layout" --areas "$areas" --messages "$messages" --msg-share 0.1 \
                          "${shares[@]}" --personal-share 0.001 --read-share 0.5)
  manifest=$(manifest_of "$name")
  personal=$(sed -n 's/^personal-messages //p' "$manifest")
  unread=$(awk '$1=="area" && $5=="-" {n++} END {print n+0}' "$manifest")
  du=$(du -sh "$work/tree-$name" | cut -f1)
  printf '%s: %s areas (%s without a lastread file), %s messages (%s personal, %s on disk), generated in %s s\n' \
    "$kind" "$areas" "$unread" "$messages" "$personal" "$du" "$seconds"
  printf '  %-5s %10s %10s %7s %13s %13s %13s %9s %s\n' mode "vazuz ms" "floor ms" ratio "vazuz ns/msg" \
    "floor ns/msg" "vazuz us/area" "peak RSS" "copies"
  for mode in ${modes//,/ }; do
    alternate "$name" "$mode" "$reps"
    v=$(median_of "$name" "$mode" vazuz) f=$(median_of "$name" "$mode" floor)
    ratio=$(pair_ratio "$name" "$mode" | awk '{printf "%.2f", $1}')
    rss=$(awk -v n="$name" -v m="$mode" '$1==n && $2==m && $3=="vazuz" && $5>x {x=$5} END {print x+0}' "$results")
    awk -v m="$mode" -v v="$v" -v f="$f" -v r="$ratio" -v n="$messages" -v a="$areas" -v rss="$rss" \
        -v w="$(wrote "$name" "$mode" vazuz)/$(wrote "$name" "$mode" floor)" \
      'BEGIN {printf "  %-5s %10.1f %10.1f %7s %13.0f %13.0f %13.1f %6.1f MB %s\n", m, v/1000, f/1000, r, v*1000/n, f*1000/n, v/a, rss/1024, w}'
    if [ "$mode" != MOVE ]; then
      verdict "$(le "$ratio" $ratio_limit)" "ratio vazuz/floor $mode, $kind, $areas areas: $ratio (<= $ratio_limit)"
    fi
  done
  if [ "$layout" = tosser ] && [ -z "$strace_note" ]; then
    read -r v_calls v_getdents <<<"$(count_syscalls "$name" vazuz)"
    read -r f_calls f_getdents <<<"$(count_syscalls "$name" floor)"
    echo "$name $areas $v_calls $v_getdents $f_calls $f_getdents ${jam:-0}" >>"$syscalls"
    awk -v a="$areas" -v vc="$v_calls" -v vg="$v_getdents" -v fc="$f_calls" -v fg="$f_getdents" \
      'BEGIN {printf "  system calls per area without a lastread file (COPY): vazuz %.1f (getdents64 %.2f), floor %.1f (getdents64 %.2f)\n", vc/a, vg/a, fc/a, fg/a}'
  fi
  echo
  [ "$keep" = 1 ] || rm -rf "$work/tree-$name" "$work"/run-*
done

# ---- linear cost: the last size of a layout against its first ----
# ends_of LAYOUT UNIT: "NAME UNITS NAME UNITS" of its first and last size,
# UNIT being areas or messages.
ends_of() {
  printf '%s\n' "${sizes[@]}" | awk -v l="$1" -v u="$2" \
    '$1==l && NF==4 {n[++k]=$1 "-" $2 "x" $3; a[k]=(u=="areas") ? $2 : $3} END {print n[1], a[1], n[k], a[k]}'
}
# growth LAYOUT MODE UNIT: "RATIO UNITS UNITS", the ratio being vazuz's
# cost per unit at the last size over that at the first.
growth() {
  local small small_units large large_units
  read -r small small_units large large_units <<<"$(ends_of "$1" "$3")"
  awk -v a="$(median_of "$small" "$2" vazuz)" -v b="$(median_of "$large" "$2" vazuz)" -v s="$small_units" -v l="$large_units" \
    'BEGIN {printf "%.2f %s %s", (b / l) / (a / s), s, l}'
}
for mode in COPY LIST; do
  read -r g small large <<<"$(growth split "$mode" messages)"
  verdict "$(le "$g" $growth_limit)" "split layout: cost per message $mode at $large / at $small messages: $g (<= $growth_limit)"
  read -r g small large <<<"$(growth tosser "$mode" areas)"
  read -r gm _ _ <<<"$(growth tosser "$mode" messages)"
  verdict "$(le "$g" $growth_limit)" "tosser layout: cost per area $mode at $large / at $small areas: $g (<= $growth_limit); per message: $gm"
done
rss=$(awk '$3=="vazuz" && $5>x {x=$5} END {print x+0}' "$results")
verdict "$(le "$rss" $rss_limit_kb)" "peak resident memory of vazuz at every size and mode: $(mb "$rss") MB (< 16 MB)"
if [ -n "$strace_note" ]; then
  verdicts+=("SKIP  system calls per area: $strace_note")
else
  read -r small_name small_per large_name large_per <<<"$(awk '$7==0 && !s {s=$1; sp=$3/$2} $7==0 {l=$1; lp=$3/$2} END {print s, sp, l, lp}' "$syscalls")"
  calls_growth=$(awk -v a="$small_per" -v b="$large_per" 'BEGIN {printf "%.2f", b / a}')
  verdict "$(le "$calls_growth" $growth_limit)" "system calls per area without a lastread file: $(printf '%.1f' "$large_per") at $large_name, $(printf '%.1f' "$small_per") at $small_name: $calls_growth (<= $growth_limit)"
fi

# ---- one index of 100 MB ----
read -r layout areas messages modes <<<"$huge_size"
name="huge-${areas}x${messages}"
generate_tree "$name" --layout "$layout" --areas "$areas" --messages "$messages" --msg-share 0.1 \
              --personal-share 0.001 --read-share 0.5 --huge-index "$huge_index_mb" >/dev/null
huge_messages=$(sed -n 's/^messages //p' "$(manifest_of "$name")")
echo "one index of $huge_index_mb MB: $layout layout, $areas areas and one of $((huge_messages - messages)) messages (sparse data file), one pair"
printf '  %-5s %10s %10s %9s %9s %s\n' mode "vazuz ms" "floor ms" "peak RSS" "floor RSS" copies
for mode in ${modes//,/ }; do
  alternate "$name" "$mode" 1
  awk -v m="$mode" -v v="$(median_of "$name" "$mode" vazuz)" -v f="$(median_of "$name" "$mode" floor)" \
      -v rss="$(awk -v n="$name" -v m="$mode" '$1==n && $2==m && $3=="vazuz" {print $5}' "$results")" \
      -v frss="$(awk -v n="$name" -v m="$mode" '$1==n && $2==m && $3=="floor" {print $5}' "$results")" \
      -v w="$(wrote "$name" "$mode" vazuz)/$(wrote "$name" "$mode" floor)" \
    'BEGIN {printf "  %-5s %10.1f %10.1f %6.1f MB %6.1f MB %s\n", m, v/1000, f/1000, rss/1024, frss/1024, w}'
done
rss=$(max_rss "$name" vazuz)
verdict "$(le "$rss" $rss_limit_kb)" "peak resident memory of vazuz with one index of $huge_index_mb MB: $(mb "$rss") MB (< 16 MB)"
[ "$keep" = 1 ] || rm -rf "$work/tree-$name" "$work"/run-*
echo

# ---- transfer cost per personal message, one Squish area ----
echo "transfer: one Squish area of $transfer_messages messages, COPY"
printf '  %-9s %10s %10s %s\n' personal "vazuz ms" "floor ms" copies
for count in 1 100; do
  name="transfer$count"
  generate_tree "$name" --areas 1 --messages "$transfer_messages" --msg-share 0 --personal-count "$count" --read-share 0.5 >/dev/null
  alternate "$name" COPY "$reps"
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
