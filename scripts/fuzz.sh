#!/bin/sh
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (or $FUZZ_BUILD_DIR) and
# shares the given number of seconds (default 60) between them: a quarter on
# the whole run, a quarter on the data phase's ways of running against each
# other, a quarter on the default reading from a file and through a pipe, a
# quarter on the preset readers.
# Fails on a crash, a wrong outcome, a leak or an input that takes over 10
# seconds; the input that did it is left in build-fuzz/artifacts/.
set -e
cd "$(dirname "$0")/.."
scripts/install-deps.sh
SECONDS_TO_RUN=${1:-60}
RUN_JOB_SECONDS=$((SECONDS_TO_RUN / 4))
DATA_PHASE_SECONDS=$((SECONDS_TO_RUN / 4))
RIFF_SECONDS=$((SECONDS_TO_RUN / 4))
PRESET_SECONDS=$((SECONDS_TO_RUN - RUN_JOB_SECONDS - DATA_PHASE_SECONDS - RIFF_SECONDS))
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
BUILD_DIR=$FUZZ_BUILD_DIR scripts/build.sh -DCMAKE_CXX_COMPILER=clang++ -DTAVRELLE_FUZZ=ON \
  -DTAVRELLE_SANITIZE=address,undefined -DTAVRELLE_TESTS=OFF -DTAVRELLE_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
mkdir -p "$FUZZ_BUILD_DIR/corpus" "$FUZZ_BUILD_DIR/corpus-dataphase" "$FUZZ_BUILD_DIR/corpus-riff" \
  "$FUZZ_BUILD_DIR/corpus-presets" "$FUZZ_BUILD_DIR/artifacts"
cp tests/cli/presets/*.txt tests/cli/presets/*.json "$FUZZ_BUILD_DIR/corpus-presets/"
"$FUZZ_BUILD_DIR/fuzz/tavrelle_fuzz_seeds" "$FUZZ_BUILD_DIR/corpus"
"$FUZZ_BUILD_DIR/fuzz/tavrelle_fuzz_seeds" "$FUZZ_BUILD_DIR/corpus-riff"
"$FUZZ_BUILD_DIR/fuzz/tavrelle_fuzz_dataphase_seeds" "$FUZZ_BUILD_DIR/corpus-dataphase"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$FUZZ_BUILD_DIR/fuzz/tavrelle_fuzz_runjob" -max_total_time="$RUN_JOB_SECONDS" -timeout=10 -rss_limit_mb=2048 \
  -max_len=8192 -dict=fuzz/wave.dict -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD_DIR/artifacts/" \
  "$FUZZ_BUILD_DIR/corpus"
# Every input is filtered a dozen ways: kept short so each second tries many.
"$FUZZ_BUILD_DIR/fuzz/tavrelle_fuzz_dataphase" -max_total_time="$DATA_PHASE_SECONDS" -timeout=10 -rss_limit_mb=2048 \
  -max_len=5120 -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD_DIR/artifacts/dataphase-" \
  "$FUZZ_BUILD_DIR/corpus-dataphase"
# Files of every layout, read from a file and through a pipe.
"$FUZZ_BUILD_DIR/fuzz/tavrelle_fuzz_riff" -max_total_time="$RIFF_SECONDS" -timeout=10 -rss_limit_mb=2048 \
  -max_len=8192 -dict=fuzz/wave.dict -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD_DIR/artifacts/riff-" \
  "$FUZZ_BUILD_DIR/corpus-riff"
# Preset texts of every kind, seeded with the test fixtures.
"$FUZZ_BUILD_DIR/fuzz/tavrelle_fuzz_presets" -max_total_time="$PRESET_SECONDS" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD_DIR/artifacts/presets-" \
  "$FUZZ_BUILD_DIR/corpus-presets"
