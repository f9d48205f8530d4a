#!/bin/bash
# The recipe in docs/batches.md for a batch over many hosts with GNU
# parallel, run as written there, over two "hosts" reached through a local
# stand-in for ssh (it runs the command here, as sshd would there), on a
# tree with clashing names (in/a/01.wav, in/b/01.wav) made with sox and one
# corrupt input: many files go to each ssh job, every good output is byte
# for byte what a one-file run writes, under its input's path, the corrupt
# input has none, the job log and the reports say which failed and whether
# a retry is worth it. Then the same recipe again skips every output.
# Usage: ParallelRecipeTest.sh docs/batches.md TAVRELLE-CLI
set -u
page=$1 cli=$(realpath "$2")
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
for part in " -X " "--sshloginfile hosts.txt" "tavrelle-cli -q -n --preset loudness " \
  "--report reports/{#}.jsonl" "--parents --output-dir out {}"; do
  grep -qF -- "$part" <<<"$recipe" || fail "the recipe has no '$part'"
done

# Formats a batch meets: rate, bits, channels; the same names in two folders.
formats=("44100 16 2" "48000 24 1" "22050 8 1" "96000 32 2" "11025 16 6")
tones=("sine 440" "square 100" "sine 3000" "pluck 220")
inputs=()
n=0
for folder in a b "c d/it's"; do
  mkdir -p "$work/in/$folder"
  for format in "${formats[@]}"; do
    read -r rate bits channels <<<"$format"
    n=$((n + 1))
    name=$(printf '%02d.wav' "$(( (n - 1) % ${#formats[@]} + 1 ))")
    tone=${tones[n % ${#tones[@]}]}
    # shellcheck disable=SC2086
    sox -n -r "$rate" -b "$bits" -c "$channels" "$work/in/$folder/$name" synth 0.05 $tone vol 0.5 ||
      fail "sox: $folder/$name"
    inputs+=("in/$folder/$name")
  done
done
[ -f "$work/in/a/01.wav" ] && [ -f "$work/in/b/01.wav" ] || fail "the tree has no clashing names"
# A WAVE file cut inside its header, as a copy broken off early leaves it.
head -c 30 "$work/in/a/03.wav" >"$work/in/b/corrupt.wav"

for input in "${inputs[@]}"; do
  mkdir -p "$(dirname "$work/ref/$input")"
  # shellcheck disable=SC2086
  "$cli" $settings "$work/$input" "$work/ref/$input" >/dev/null 2>&1 || fail "the one-file run of $input"
done

# ssh HOST COMMAND: the options before HOST left out, COMMAND run here by sh,
# each call logged with its host, in the environment sshd gives.
mkdir "$work/bin"
cat >"$work/bin/ssh" <<'SSH'
#!/bin/sh
while [ $# -gt 0 ]; do
  case $1 in
    -l | -p | -o | -i | -S | -O | -e | -c | -F) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
host=$1
shift
[ "${1:-}" = -- ] && shift
echo "$host" >>"$SSH_CALLS"
# sshd sets SHELL to the login shell, and parallel's far side runs each job
# with it: without it the job never starts and parallel still says 0.
export SHELL=/bin/sh
exec /bin/sh -c "$*"
SSH
chmod +x "$work/bin/ssh"
printf '2/render1\n2/render2\n' >"$work/hosts.txt"
export SSH_CALLS=$work/ssh.calls
run_recipe() {
  (cd "$work" && PATH="$work/bin:$(dirname "$cli"):$PATH" bash -c "$recipe") >"$work/parallel.out" 2>"$work/parallel.err"
}

run_recipe
status=$?
[ "$status" -eq 1 ] || { cat "$work/parallel.err" >&2; fail "parallel's exit status is $status, not 1 (one job failed)"; }
[ -s "$work/ssh.calls" ] || fail "no job went through ssh"
grep -qx render1 "$work/ssh.calls" && grep -qx render2 "$work/ssh.calls" || fail "the jobs did not reach both hosts"

for input in "${inputs[@]}"; do
  [ -f "$work/out/$input" ] || fail "no output for $input"
  cmp -s "$work/ref/$input" "$work/out/$input" || fail "$input: the batch's output differs from the one-file run's"
done
leftover=$(cd "$work/out" && find . -type f | sort)
expected=$(for input in "${inputs[@]}"; do echo "./$input"; done | sort)
[ "$leftover" = "$expected" ] || fail "out/ holds other files or misses some:
$(diff <(echo "$expected") <(echo "$leftover"))"

# The job log: fewer jobs than files, each file in one job's command, the
# job holding the corrupt input failed with 1 (refused: no retry helps).
python3 - "$work/batch.log" "${#inputs[@]}" >"$work/jobs" <<'PY' || fail "the job log does not hold what it should"
import shlex, sys
lines = open(sys.argv[1]).read().splitlines()
head = lines[0].split("\t")
assert head[6] == "Exitval" and head[8] == "Command", head
files = {}
for line in lines[1:]:
    fields = line.split("\t", 8)
    for word in shlex.split(fields[8]):
        if word.startswith("in/"):
            files[word] = fields[6]
jobs = len({line.split("\t")[0] for line in lines[1:]})
assert 1 < jobs < len(files), (jobs, len(files))
assert len(files) == int(sys.argv[2]) + 1, sorted(files)
for name, status in sorted(files.items()):
    print(name + "\t" + status)
PY
grep -qx $'in/b/corrupt.wav\t1' "$work/jobs" || fail "the corrupt input's job did not end with 1: $(cat "$work/jobs")"

# The reports: one written line for each good input, the corrupt one
# failed and not worth a retry.
python3 - "$work"/reports/*.jsonl <<'PY' >"$work/outcomes" || fail "the reports cannot be read"
import json, sys
for path in sys.argv[1:]:
    for line in open(path):
        o = json.loads(line)
        print("%s\t%s\t%s" % (o["input"], o["outcome"], o["retry"]))
PY
for input in "${inputs[@]}"; do
  [ "$(grep -c "^$input"$'\twritten\t' "$work/outcomes")" -eq 1 ] || fail "$input is not written once in the reports"
done
grep -q $'^in/b/corrupt.wav\tfailed\tFalse$' "$work/outcomes" || fail "the corrupt input is not failed without a retry"
! grep -qv $'^in/b/corrupt.wav\t' <(grep -v $'\twritten\t' <(grep -v $'\tskipped\t' "$work/outcomes")) ||
  fail "another input failed: $(cat "$work/outcomes")"

# Again, with the corrupt input gone: every output is there and skipped,
# none rewritten.
rm "$work/in/b/corrupt.wav" "$work/batch.log"
rm -r "$work/reports"
stamps=$(cd "$work/out" && find . -type f -printf '%p %i %T@\n' | sort)
run_recipe
status=$?
[ "$status" -eq 0 ] || { cat "$work/parallel.err" >&2; fail "the re-run's exit status is $status, not 0"; }
[ "$(cd "$work/out" && find . -type f -printf '%p %i %T@\n' | sort)" = "$stamps" ] || fail "the re-run rewrote outputs"
skipped=$(cat "$work"/reports/*.jsonl | grep -c '"outcome": "skipped"')
lines=$(cat "$work"/reports/*.jsonl | wc -l)
[ "$skipped" -eq "${#inputs[@]}" ] && [ "$lines" -eq "${#inputs[@]}" ] ||
  fail "the re-run skipped $skipped of ${#inputs[@]} files in $lines report lines"
echo "PASS: ${#inputs[@]} outputs under their paths as one-file runs write them, none for the corrupt input, all skipped again"
