#!/bin/bash
# The recipe in docs/batches.md for a batch over many hosts with GNU
# parallel, run as written there, on this host alone (hosts.txt holds ":"),
# over small files made with sox and one corrupt input: every good output
# is byte for byte what a one-file run writes, the corrupt input has none,
# the job log has one line per file (status 0 for a good one, non-zero for
# the corrupt one) and parallel's status counts the failed files.
# Usage: ParallelRecipeTest.sh docs/batches.md TAVRELLE-CLI
set -u
page=$1 cli=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v parallel >/dev/null || { echo "SKIP: GNU parallel is not installed (scripts/install-deps.sh test)"; exit 77; }
command -v sox >/dev/null || fail "sox is not installed (scripts/install-deps.sh test)"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrelle-parallel-XXXXXX")
trap 'rm -rf "$work"' EXIT

recipe=$(awk '/<!-- parallel recipe: shared disk -->/ {on = 1; next} /<!-- end of parallel recipe -->/ {on = 0} on' \
  "$page" | sed 's/^    //')
[ -n "$recipe" ] || fail "no recipe between the markers in $page"
# The settings of the one-file runs the batch is compared with: the recipe's.
settings="-q --preset loudness"
grep -qF -- "tavrelle-cli $settings {} out/{/}" <<<"$recipe" || fail "the recipe's run is not 'tavrelle-cli $settings {} out/{/}'"

# Formats a batch meets: rate, bits, channels.
formats=("44100 16 2" "48000 24 1" "22050 8 1" "96000 32 2" "11025 16 6")
tones=("sine 440" "square 100" "sine 3000" "pluck 220")
# Names that need quoting in a shell command.
special=("two words.wav" "it's.wav")
mkdir "$work/in"
inputs=()
n=0
for format in "${formats[@]}"; do
  read -r rate bits channels <<<"$format"
  for tone in "${tones[@]}"; do
    n=$((n + 1))
    name=$(printf 'tone%02d.wav' "$n")
    [ "$n" -le "${#special[@]}" ] && name=${special[n - 1]}
    # shellcheck disable=SC2086
    sox -n -r "$rate" -b "$bits" -c "$channels" "$work/in/$name" synth 0.05 $tone vol 0.5 || fail "sox: $name"
    inputs+=("$name")
  done
done
# A WAVE file cut inside its header, as a copy broken off early leaves it.
head -c 30 "$work/in/tone03.wav" >"$work/in/corrupt.wav"

mkdir "$work/ref"
for name in "${inputs[@]}"; do
  # shellcheck disable=SC2086
  "$cli" $settings "$work/in/$name" "$work/ref/$name" >/dev/null 2>&1 || fail "the one-file run of $name"
done

printf ':\n' >"$work/hosts.txt"
(cd "$work" && PATH="$(dirname "$cli"):$PATH" bash -c "$recipe") >"$work/parallel.out" 2>"$work/parallel.err"
status=$?
[ "$status" -eq 1 ] || { cat "$work/parallel.err" >&2; fail "parallel's exit status is $status, not 1 (one file failed)"; }

for name in "${inputs[@]}"; do
  [ -f "$work/out/$name" ] || fail "no output for $name"
  cmp -s "$work/ref/$name" "$work/out/$name" || fail "$name: the batch's output differs from the one-file run's"
done
[ ! -e "$work/out/corrupt.wav" ] || fail "the corrupt input has an output"
leftover=$(cd "$work/out" && find . -mindepth 1 | sort)
expected=$(for name in "${inputs[@]}"; do echo "./$name"; done | sort)
[ "$leftover" = "$expected" ] || fail "out/ holds other files: $(comm -13 <(echo "$expected") <(echo "$leftover"))"

# Each line of the job log: the output the command names, its exit status.
python3 - "$work/batch.log" >"$work/jobs" <<'PY' || fail "the job log cannot be read"
import shlex, sys
lines = open(sys.argv[1]).read().splitlines()
assert lines[0].split("\t")[6] == "Exitval" and lines[0].split("\t")[8] == "Command"
for line in lines[1:]:
    fields = line.split("\t", 8)
    print(shlex.split(fields[8])[-1] + "\t" + ("good" if fields[6] == "0" else "failed"))
PY
want=$( (for name in "${inputs[@]}"; do printf 'out/%s\tgood\n' "$name"; done; printf 'out/corrupt.wav\tfailed\n') | sort)
got=$(sort "$work/jobs")
[ "$got" = "$want" ] || fail "the job log's files and results differ:
$(diff <(echo "$want") <(echo "$got"))"
echo "PASS: ${#inputs[@]} outputs as one-file runs write them, none for the corrupt input, one log line each"
