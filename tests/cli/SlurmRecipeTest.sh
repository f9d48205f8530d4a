#!/bin/bash
# The Slurm job-array recipe in docs/batches.md, run as written there on a
# real single-node Slurm that this script starts (munged, slurmctld and
# slurmd in the foreground, each with its own socket, port and folders) and
# stops after; it says so and runs without munge where munged cannot. The
# list holds more files than one slice and not a multiple of the slice:
# every output is byte for byte what a one-process batch writes, each
# task's report names exactly its slice of the list, and every task
# completed with exit status 0. A second array whose list holds a corrupt
# input: the task holding it fails with a non-zero status that Slurm
# shows, the other tasks complete, and sbatch --wait says so; the page's
# command running a slice again, given that task, writes its slice.
# Usage: SlurmRecipeTest.sh docs/batches.md TAVRELLE-CLI
set -u
page=$1 cli=$(realpath "$2")
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
PATH=$PATH:/usr/sbin:/sbin
for tool in munged mungekey munge unmunge slurmctld slurmd sbatch sinfo squeue scancel; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh test)"
done
command -v sox >/dev/null || fail "sox is not installed (scripts/install-deps.sh test)"
# slurmd starts each task as the user who submitted it, which needs root.
[ "$(id -u)" -eq 0 ] || skip "slurmd runs jobs only as root here, and this is uid $(id -u)"

# The recipe's three parts, as the page shows them.
extract() {
  awk -v start="<!-- slurm recipe: $1 -->" -v end="<!-- end of slurm $1 -->" \
    '$0 == start {on = 1; next} $0 == end {on = 0} on' "$page" | sed 's/^    //'
}
task_script=$(extract task)
submit=$(extract submit)
rerun=$(extract rerun)
[ -n "$task_script" ] || fail "no task script between the markers in $page"
[ -n "$submit" ] || fail "no submit commands between the markers in $page"
[ -n "$rerun" ] || fail "no command running slices again between the markers in $page"
# The settings of the one-process batch the tasks are compared with: the recipe's.
settings="-q --preset loudness"
grep -qF -- "tavrelle-cli $settings " <<<"$task_script" || fail "the task's run is not 'tavrelle-cli $settings ...'"
# Slices of 3 here, where the page takes 50, so that four tasks share ten files.
per_task=3
grep -qx 'per_task=50' <<<"$submit" || fail "the submit commands set no 'per_task=50'"
# shellcheck disable=SC2001
submit=$(sed "s/^per_task=50\$/per_task=$per_task/" <<<"$submit")

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrelle-slurm-XXXXXX")
# munged wants every folder up to its socket open to all.
chmod 755 "$work"
pids=() ctld='' submitter=''
# Stopped early, the jobs are cancelled while slurmctld is there to do it
# (timeout keeps a process group of its own: it and sbatch are ended here).
stop() {
  [ -z "$submitter" ] || kill "$submitter" 2>/dev/null
  if [ -n "$ctld" ] && kill -0 "$ctld" 2>/dev/null && [ -n "$(timeout 5 squeue -h 2>/dev/null)" ]; then
    timeout 5 scancel --user=root --quiet
    for _ in $(seq 50); do [ -z "$(timeout 5 squeue -h 2>/dev/null)" ] && break; sleep 0.1; done
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 1' INT TERM HUP

# Two ports free now, for slurmctld and slurmd: a Slurm of the machine's
# own may hold the usual ones.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
found = []
for _ in range(2):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    found.append(s)
print(*(s.getsockname()[1] for s in found))')
[ -n "$slurmd_port" ] || fail "no free ports found"

mkdir -m 755 "$work/munge"
mkdir "$work/state" "$work/spool"
mungekey --create --keyfile="$work/munge/munge.key" >/dev/null || fail "mungekey could not make a key"
munged --foreground --force --socket="$work/munge/socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/seed" --log-file="$work/munge/munged.log" \
  >"$work/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/munge/socket" ] && break; sleep 0.1; done
# Slurm as sites run it signs its messages with munge; where munged cannot
# run here, Debian's Slurm still has auth/none, which proves the recipe alike.
auth=munge
munge -n -S "$work/munge/socket" 2>/dev/null | unmunge -S "$work/munge/socket" >/dev/null 2>&1 || {
  auth=none
  echo "NOTE: munged did not start or answer, Slurm runs with auth/none: $(tail -2 "$work/munged.out")"
}

cpus=$(nproc)
cat >"$work/slurm.conf" <<EOF
ClusterName=tavrelle-test
SlurmctldHost=localhost
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/$auth
CredType=cred/$auth
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$work/jobcomp.log
MpiDefault=none
ReturnToService=2
# sbatch --wait polls at 2 s, then at 8 s while that is below half of this.
MinJobAge=16
# The page's tasks ask for 4 CPUs: a smaller machine is told it has them.
SlurmdParameters=config_overrides
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$((cpus > 4 ? cpus : 4)) State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$work/slurm.conf

slurmctld -D -c -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
ctld=$!
pids+=("$ctld")
slurmd -D -f "$SLURM_CONF" -N localhost >"$work/slurmd.out" 2>&1 &
pids+=($!)
state=
for _ in $(seq 150); do
  state=$(sinfo -h -N -n localhost -o %t 2>/dev/null)
  [ "$state" = idle ] && break
  sleep 0.2
done
[ "$state" = idle ] || skip "the Slurm started here has no idle node (state '${state:-none}'):
$(tail -5 "$work/slurmctld.log" "$work/slurmd.log" "$work/slurmctld.out" "$work/slurmd.out" 2>&1)"
echo "Slurm $(sinfo -V | cut -d' ' -f2) up with $(sinfo -h -N -o %c) CPUs, auth/$auth"

# Ten inputs in a small tree: rates, widths, channels, names with blanks.
make_inputs() {  # FOLDER NAME...
  local folder=$1 n=0 name
  shift
  local formats=("44100 16 2" "48000 24 1" "22050 8 1" "96000 32 2" "11025 16 6")
  for name in "$@"; do
    read -r rate bits channels <<<"${formats[n % ${#formats[@]}]}"
    n=$((n + 1))
    mkdir -p "$(dirname "$folder/$name")"
    sox -n -r "$rate" -b "$bits" -c "$channels" "$folder/$name" synth 0.05 sine $((200 * n)) vol 0.5 || fail "sox: $name"
  done
}

# Runs the page's submit commands (or COMMANDS) in FOLDER with sbatch
# waiting for the array; leaves the job's id in $job and sbatch's status in
# $status.
run_recipe() {  # FOLDER [COMMANDS]
  local folder=$1 commands=${2:-$submit}
  printf '%s\n' "$task_script" >"$folder/equalize.sbatch"
  # In the background, so that a signal to this script is taken at once.
  (cd "$folder" && PATH="$(dirname "$cli"):$PATH" SBATCH_WAIT=1 exec timeout 60 bash -c "$commands") \
    >"$folder/submit.out" 2>"$folder/submit.err" &
  submitter=$!
  wait "$submitter"
  status=$?
  submitter=
  job=$(sed -n 's/^Submitted batch job \([0-9]*\)$/\1/p' "$folder/submit.out")
  [ -n "$job" ] || fail "sbatch submitted no job (status $status): $(cat "$folder/submit.err")"
}

# Each task of job $1 as "TASK STATE EXIT", in task order, from the record
# Slurm keeps of every job that ended.
task_outcomes() {
  sed -n "s/.* JobState=\([A-Z_]*\) .* ArrayJobId=$1 ArrayTaskId=\([0-9]*\) .* ExitCode=\([0-9]*\):[0-9]* *\$/\2 \1 \3/p" \
    "$work/jobcomp.log" | sort -n
}

# The slices of folder $1's list, as "TASK PATH" lines: task i takes lines
# i*K+1 to (i+1)*K. Reports of job $2, as the same lines: which task named
# which input.
expected_slices() {
  awk -v k="$per_task" '{print int((NR - 1) / k), $0}' "$1/files.txt"
}
reported_slices() {
  python3 - "$1/reports" "$2" <<'PY'
import json, os, re, sys
folder, job = sys.argv[1], sys.argv[2]
for name in sorted(os.listdir(folder)):
    task = re.fullmatch(job + r"_(\d+)\.jsonl", name)
    assert task, "a report not named JOB_TASK.jsonl: " + name
    with open(os.path.join(folder, name), encoding="utf-8") as report:
        for line in report:
            print(task.group(1), json.loads(line)["input"])
PY
}

# Ten files in slices of three: four tasks, the last with one file.
mkdir "$work/run"
inputs=(01.wav "two words.wav" 03.wav a/04.wav a/05.wav "a/it's.wav" b/07.wav b/08.wav 09.wav b/10.wav)
make_inputs "$work/run/in" "${inputs[@]}"
mkdir "$work/ref"
# shellcheck disable=SC2086
(cd "$work/run" && "$cli" $settings --output-dir "$work/ref" -- "${inputs[@]/#/in/}") >/dev/null 2>&1 ||
  fail "the one-process batch of the inputs failed"
run_recipe "$work/run"
[ "$status" -eq 0 ] || fail "sbatch --wait's status is $status, not 0: $(cat "$work"/run/logs/* 2>&1)"
got=$(task_outcomes "$job")
want=$(printf '%s COMPLETED 0\n' 0 1 2 3)
[ "$got" = "$want" ] || fail "the tasks did not all complete with status 0:
$(diff <(echo "$want") <(echo "$got"))"
for name in "${inputs[@]}"; do
  base=$(basename "$name")
  [ -f "$work/run/out/$base" ] || fail "no output for $name"
  cmp -s "$work/ref/$base" "$work/run/out/$base" || fail "$name: the task's output differs from the one-process batch's"
done
[ "$(ls "$work/run/out")" = "$(ls "$work/ref")" ] || fail "out/ holds other files than the batch's: $(ls "$work/run/out")"
[ "$(ls "$work/run/logs")" = "$(printf "${job}_%s.out\n" 0 1 2 3)" ] || fail "not one log per task: $(ls "$work/run/logs")"
got=$(reported_slices "$work/run" "$job" | sort) || fail "the reports cannot be read"
want=$(expected_slices "$work/run" | sort)
[ "$got" = "$want" ] || fail "the reports do not name each task's slice of the list:
$(diff <(echo "$want") <(echo "$got"))"
echo "PASS: ${#inputs[@]} files in 4 tasks, each output as the one-process batch writes it, one report per task naming its slice"

# A WAVE file cut inside its header sorts last in the list: its task fails.
mkdir "$work/run2"
inputs=(01.wav 02.wav a/03.wav b/04.wav 05.wav)
make_inputs "$work/run2/in" "${inputs[@]}"
head -c 30 "$work/run2/in/01.wav" >"$work/run2/in/zz-cut.wav"
run_recipe "$work/run2"
failing=$(awk -v k="$per_task" '/zz-cut.wav$/ {print int((NR - 1) / k)}' "$work/run2/files.txt")
got=$(task_outcomes "$job")
[ "$(wc -l <<<"$got")" -eq 2 ] || fail "not two tasks for six files: $got"
while read -r task state code; do
  if [ "$task" = "$failing" ]; then
    if [ "$state" != FAILED ] || [ "$code" -eq 0 ]; then fail "the task of the cut file ended $state with status $code"; fi
    [ "$status" -eq "$code" ] || fail "sbatch --wait's status is $status, not its failed task's $code"
  else
    [ "$state $code" = "COMPLETED 0" ] || fail "task $task, without the cut file, ended $state with status $code"
  fi
done <<<"$got"
for name in "${inputs[@]}"; do
  [ -f "$work/run2/out/$(basename "$name")" ] || fail "no output for $name beside the cut file"
done
[ ! -e "$work/run2/out/zz-cut.wav" ] || fail "the cut file has an output"
grep -q '"input": "in/zz-cut.wav".*"outcome": "failed"' "$work/run2/reports/${job}_$failing.jsonl" ||
  fail "the failed task's report does not name the cut file as failed"
echo "PASS: the task holding a cut file ended FAILED with status $status, the other completed"

# The cut file replaced by a whole one: the page's command running slices
# again, given the failed task alone, writes it and touches no other slice.
first_job=$job
cp "$work/run2/in/01.wav" "$work/run2/in/zz-cut.wav"
rm "$work/run2/out/"*
grep -qF -- '--array=3,17 ' <<<"$rerun" || fail "the command running slices again takes no '--array=3,17'"
grep -qF 'FILES_PER_TASK=50' <<<"$rerun" || fail "the command running slices again takes no 'FILES_PER_TASK=50'"
run_recipe "$work/run2" "$(sed "s/--array=3,17 /--array=$failing /; s/FILES_PER_TASK=50/FILES_PER_TASK=$per_task/" <<<"$rerun")"
[ "$status" -eq 0 ] || fail "running task $failing again: sbatch --wait's status is $status, not 0"
[ "$job" != "$first_job" ] || fail "running task $failing again submitted no new job"
[ "$(task_outcomes "$job")" = "$failing COMPLETED 0" ] || fail "running task $failing again: $(task_outcomes "$job")"
want=$(awk -v k="$per_task" -v t="$failing" 'int((NR - 1) / k) == t {n = split($0, p, "/"); print p[n]}' "$work/run2/files.txt" | sort)
[ "$(ls "$work/run2/out")" = "$want" ] || fail "running task $failing again wrote $(ls "$work/run2/out"), not its slice $want"
# shellcheck disable=SC2086
"$cli" $settings "$work/run2/in/zz-cut.wav" "$work/whole.wav" >/dev/null 2>&1 || fail "the one-file run of the whole file"
cmp -s "$work/whole.wav" "$work/run2/out/zz-cut.wav" || fail "the slice run again wrote the once cut file otherwise than a one-file run"
echo "PASS: task $failing run again alone wrote its slice"
