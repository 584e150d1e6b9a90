#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on seeds made from the end-to-end
# fixtures. Fails when a target finds a crash, a sanitizer report, a leak, an
# input slower than TIMEOUT seconds or a process above RSS_MB megabytes.
# usage: fuzz/run_all.sh BUILD_DIR [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-60}"
rss_mb="${RSS_MB:-2048}"
timeout="${TIMEOUT:-10}"
work="$build/fuzz-run"
rm -rf "$work/seeds" "$work/tmp"
# The targets' scratch directories go here: a target stopped by a crash or a
# timeout cannot remove its own.
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
python3 "$here/make_seeds.py" "$here/../tests/cases" "$work/seeds"

failed=()
for target in OrderFileFuzz OrthogroupFileFuzz AssignmentFileFuzz ExpressionTableFuzz WholeRunFuzz; do
  corpus="$work/corpus/$target"
  artifacts="$work/artifacts/$target"
  mkdir -p "$corpus" "$artifacts" "$work/seeds/$target"
  echo "== $target: ${seconds}s"
  # -close_fd_mask=1 drops the tool's progress lines; libFuzzer reports on stderr.
  if ! (cd "$work" && "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb="$rss_mb" \
          -malloc_limit_mb="$rss_mb" -timeout="$timeout" -max_len=16384 -close_fd_mask=1 \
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
