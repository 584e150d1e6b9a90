#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on seeds made from the end-to-end
# fixtures. Fails when a target finds a crash, a sanitizer report, a leak, an
# input slower than TIMEOUT seconds or a process above RSS_MB megabytes.
# usage: fuzz/run_all.sh BUILD_DIR [SECONDS]
# TARGETS (a list of targets; default all), MAX_LEN (the longest input;
# default 16384, beyond it also passed to the targets as FUZZ_MAX_INPUT) and
# LEN_CONTROL (libFuzzer's -len_control; default its own) change the runs.
# TableFileFuzz takes inputs up to TABLE_MAX_LEN (default 1048576, room for a
# table of 100,000 columns) unless MAX_LEN is given.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-60}"
rss_mb="${RSS_MB:-2048}"
timeout="${TIMEOUT:-10}"
targets="${TARGETS:-OrderFileFuzz OrthogroupFileFuzz AssignmentFileFuzz ExpressionTableFuzz TableFileFuzz WholeRunFuzz}"
max_len="${MAX_LEN:-16384}"
options=()
if [ -n "${MAX_LEN:-}" ]; then export FUZZ_MAX_INPUT="$max_len"; fi
if [ -n "${LEN_CONTROL:-}" ]; then options+=(-len_control="$LEN_CONTROL"); fi
work="$build/fuzz-run"
rm -rf "$work/seeds" "$work/tmp"
# The targets' scratch directories go here: a target stopped by a crash or a
# timeout cannot remove its own.
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
python3 "$here/make_seeds.py" "$here/../tests/cases" "$work/seeds"

failed=()
for target in $targets; do
  corpus="$work/corpus/$target"
  artifacts="$work/artifacts/$target"
  mkdir -p "$corpus" "$artifacts" "$work/seeds/$target"
  target_len="$max_len"
  if [ "$target" = TableFileFuzz ] && [ -z "${MAX_LEN:-}" ]; then target_len="${TABLE_MAX_LEN:-1048576}"; fi
  echo "== $target: ${seconds}s"
  # -close_fd_mask=1 drops the tool's progress lines; libFuzzer reports on stderr.
  if ! (cd "$work" && "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb="$rss_mb" \
          -malloc_limit_mb="$rss_mb" -timeout="$timeout" -max_len="$target_len" ${options[@]+"${options[@]}"} -close_fd_mask=1 \
          -dict="$here/shiftsets.dict" -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$work/seeds/$target" \
          >"$work/$target.log" 2>&1); then
    tail -n 60 "$work/$target.log"
    failed+=("$target")
  else
    grep -E '^(stat::number_of_executed_units|Done)' "$work/$target.log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]} (inputs in $work/artifacts/)"
  exit 1
fi
echo "fuzzing found nothing"
