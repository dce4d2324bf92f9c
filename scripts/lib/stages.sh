# stages.sh - the stages of the checks, sourced by .ci/run, scripts/check,
# scripts/check-windows and scripts/fuzz.
#
# A stage prints one line when it passes (what ran, how many tests, how
# long) and, when it fails, that line marked FAIL followed by what shows the
# failure: the failing tests' output, the build's errors, the fuzzer's crash.
# Everything else goes to log files in the stage's build folder.
#
# Every stage adds its counts and skips to the results folder named by
# ZR_RESULTS.  The outermost script (the one that found ZR_RESULTS unset)
# makes it and, in zr_finish, lists the skips once and prints the closing
# line "N passed, M failed"; a script called by it only adds to it.  Tests
# are ctest's tests; a fuzz run or the demo counts as one test, and a stage
# that fails before its tests run counts as one failure.

jobs=${JOBS:-$(nproc)}

zr_begin() {
  zr_outermost=false
  if [ -z "${ZR_RESULTS:-}" ]; then
    ZR_RESULTS=$PWD/build-ci/results
    export ZR_RESULTS
    rm -rf "$ZR_RESULTS"
    mkdir -p "$ZR_RESULTS"
    : >"$ZR_RESULTS/counts"
    : >"$ZR_RESULTS/skips"
    zr_outermost=true
  fi
  zr_any_failed=false
}

zr_duration() { # seconds
  if [ "$1" -ge 60 ]; then printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); else printf '%ds' "$1"; fi
}

# zr_stage NAME FUNCTION [ARGS...]: runs one stage.  FUNCTION returns
# non-zero when the stage fails; it reports through zr_note, zr_count,
# zr_skip and zr_detail.
zr_stage() {
  local name=$1 start=$SECONDS status=0
  shift
  zr_note="" zr_passed=0 zr_failed=0
  zr_details=$ZR_RESULTS/details
  : >"$zr_details"
  "$@" || status=$?
  if [ "$status" -ne 0 ] && [ "$zr_failed" -eq 0 ]; then
    zr_failed=1
  fi
  echo "$name $zr_passed $zr_failed" >>"$ZR_RESULTS/counts"
  local took
  took=$(zr_duration $((SECONDS - start)))
  if [ "$status" -eq 0 ]; then
    printf 'ok   %-9s %s (%s)\n' "$name" "$zr_note" "$took"
  else
    zr_any_failed=true
    printf 'FAIL %-9s %s (%s)\n' "$name" "$zr_note" "$took"
    sed 's/^/     | /' "$zr_details"
  fi
}

zr_note() { zr_note="${zr_note:+$zr_note, }$*"; }
zr_count() { zr_passed=$((zr_passed + $1)); zr_failed=$((zr_failed + $2)); }
zr_skip() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$ZR_RESULTS/skips"; } # stage, name, reason
zr_detail() { echo "$*" >>"$zr_details"; }

# zr_detail_log TITLE LOG [FILTER]: the end of a log, without the lines
# matching the extended regex FILTER.
zr_detail_log() {
  zr_detail "$1 (the end of $2):"
  grep -Ev "${3:-^$}" "$2" | tail -n 150 >>"$zr_details"
}

# zr_configure DIR [-S SOURCE] CMAKE_ARGS...: configures DIR from the
# project (or SOURCE); the output goes to DIR/build.log.
zr_configure() {
  local dir=$1 source=.
  shift
  if [ "${1:-}" = -S ]; then source=$2; shift 2; fi
  mkdir -p "$dir"
  cmake -S "$source" -B "$dir" "$@" >"$dir/build.log" 2>&1 && return
  zr_note "configuring $dir failed"
  zr_detail_log "cmake" "$dir/build.log"
  return 1
}

# zr_build DIR [BUILD_ARGS...]: builds DIR; on failure shows the compiler's
# and the linker's messages without the progress lines.
zr_build() {
  local dir=$1
  shift
  cmake --build "$dir" -j "$jobs" "$@" >>"$dir/build.log" 2>&1 && return
  zr_note "building $dir failed"
  zr_detail_log "build errors" "$dir/build.log" \
    '^\[ *[0-9]+%\] |^Consolidate compiler generated dependencies|^-- '
  return 1
}

# zr_ctest STAGE DIR CTEST_ARGS...: runs DIR's tests into DIR/test.log and
# counts them; a failure shows the failing tests' output.  GoogleTest's
# skips are recorded with their messages.
zr_ctest() {
  local stage=$1 dir=$2 status=0 passed failed skipped again
  shift 2
  local log=$dir/test.log
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" >"$log" 2>&1 || status=$?
  # A test run again (--repeat) counts by its last run.
  read -r passed failed skipped again < <(awk '
    / Test +#[0-9]+: / {
      match($0, /#[0-9]+/)
      id = substr($0, RSTART + 1, RLENGTH - 1)
      if (id in last) rerun[id] = 1
      if ($0 ~ /\*\*\*Skipped/) last[id] = "s"
      else if ($0 ~ / Passed +[0-9.]+ sec$/) last[id] = "p"
      else last[id] = "f"
    }
    END {
      for (id in last) {
        if (last[id] == "p") { p++; if (id in rerun) a++ }
        else if (last[id] == "s") s++
        else f++
      }
      print p + 0, f + 0, s + 0, a + 0
    }' "$log")
  zr_count "$passed" "$failed"
  zr_note "$passed tests passed"
  [ "$again" -eq 0 ] || zr_note "$again of them on a second run (see $log)"
  [ "$failed" -eq 0 ] || zr_note "$failed failed"
  [ "$skipped" -eq 0 ] || zr_note "$skipped skipped"
  zr_record_gtest_skips "$stage" "$log" "$dir/Testing/Temporary/LastTest.log"
  if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ]; then
    [ "$passed$failed" != 00 ] || zr_note "no test ran"
    # Without the lines of the tests that passed or were skipped (the skips
    # are listed at the end).
    zr_detail_log "ctest" "$log" \
      '^ +Start +[0-9]+: | Test +#[0-9]+: .* Passed +[0-9.]+ sec$|\*\*\*Skipped|\(Skipped\)$|^The following tests did not run:$'
    return 1
  fi
}

# The message of each skipped test: the line after GoogleTest's
# "file:line: Skipped" in the test's output.
zr_record_gtest_skips() { # stage, ctest output, ctest's LastTest.log
  grep -q '\*\*\*Skipped' "$2" || return 0
  awk -v stage="$1" -F'\t' '
    FNR == NR {
      if ($0 ~ /\*\*\*Skipped/) {
        name = $0
        sub(/^.* Test +#[0-9]+: /, "", name)
        sub(/ [. ]*\*\*\*Skipped.*$/, "", name)
        skipped[name] = 1
      }
      next
    }
    /^[0-9]+\/[0-9]+ Testing: / { test = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", test); next }
    after_skip { reason[test] = $0; after_skip = 0 }
    /: Skipped$/ { after_skip = 1 }
    END {
      for (name in skipped)
        printf "%s\t%s\t%s\n", stage, name, reason[name] != "" ? reason[name] : "(no message)"
    }' "$2" "$3" >>"$ZR_RESULTS/skips"
}

# zr_finish: in the outermost script, lists the skips (each with the stages
# that skipped it) and prints the closing count line.  Returns non-zero
# when a stage failed.
zr_finish() {
  if $zr_outermost; then
    if [ -s "$ZR_RESULTS/skips" ]; then
      echo "skipped:"
      sort -t$'\t' -k2,3 "$ZR_RESULTS/skips" | awk -F'\t' '
        { key = $2 "\t" $3
          if (!(key in stages)) order[n++] = key
          stages[key] = stages[key] ? stages[key] ", " $1 : $1 }
        END { for (i = 0; i < n; i++) {
                split(order[i], part, "\t")
                printf "  %s (%s): %s\n", part[1], stages[order[i]], part[2] } }'
    fi
    awk '{ p += $2; f += $3 } END { printf "%d passed, %d failed\n", p, f }' "$ZR_RESULTS/counts"
    awk '$3 > 0 { exit 1 }' "$ZR_RESULTS/counts" || return 1
  fi
  ! $zr_any_failed
}
