#!/usr/bin/env bash
# Ctrl-Z and fg in a real shell on a terminal (tmux): while the program is
# stopped the shell has its terminal as it was (line mode, echo), and once it
# goes on ESC still ends the run after the current cylinder. A question asked
# before Ctrl-Z is asked again after fg; the summary after Ctrl-C starts a row
# of its own; a run started in the background is never stopped by the terminal
# and ends on SIGTERM.
# Usage: job-control.sh PROGRAM DISK
set -euo pipefail
program=$1
disk=$2
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
work=$(mktemp -d)
screen="jobs-$$"
socket="$work/tmux"
t() { tmux -S "$socket" "$@"; }
cleanup() { t kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; t capture-pane -p -t "$screen" | grep -v '^$' || true; exit 1; }
# Waits up to 20 s for the pane to show a text.
await() {
  for _ in $(seq 200); do
    t capture-pane -p -t "$screen" | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "the terminal never showed \"$1\""
}

t new -d -s "$screen" -x 100 -y 40 "env -i PATH=/usr/bin:/bin TERM=xterm PS1='ready> ' bash --norc --noprofile -i"
await 'ready>'
t send-keys -t "$screen" "cd '$work' && DISC_DRIVE_A='$disk' DISC_CLOCK=real '$program'" Enter
await 'Track: 1'
t send-keys -t "$screen" C-z
await 'Stopped'
t send-keys -t "$screen" "stty -a | grep -o -- '-*icanon\|-*echo ' | tr -d '\n'; echo ' <- stopped'" Enter
await '<- stopped'
t capture-pane -p -t "$screen" | grep -q '^icanonecho  <- stopped' || fail "the shell's terminal is not in line mode with echo"
t send-keys -t "$screen" "fg" Enter
await 'Track: 2'
t send-keys -t "$screen" Escape
await 'Done.'
t capture-pane -p -t "$screen" | grep -q '^\.\.\. break pressed' || fail "ESC did not end the run"
image=$(ls "$work"/*.trd)
size=$(stat -c %s "$image")
[ $((size % 8192)) -eq 0 ] && [ "$size" -lt 655360 ] || fail "the image holds $size bytes, not whole cylinders of a cut run"
echo "Ctrl-Z, fg and ESC: the run ended after $((size / 8192)) cylinders"

t send-keys -t "$screen" "export DISC_DRIVE_A='$disk' DISC_CLOCK=real; clear; '$program' a: asked.trd /d" Enter
await 'any key - continue'
t send-keys -t "$screen" C-z
await 'Stopped'
t send-keys -t "$screen" "clear; fg" Enter
await "asked.trd /d"
await 'any key - continue'
t send-keys -t "$screen" Escape
await 'ready>'
[ ! -e "$work/asked.trd" ] || fail "ESC at the question asked again did not cancel"
echo "the dump's question is asked again after fg"

t send-keys -t "$screen" "clear; '$program' a: broken.trd" Enter
await 'Track: 1'
t send-keys -t "$screen" C-c
await 'ready>'
t capture-pane -p -t "$screen" | grep -q '^discmill: broken.trd: ' || fail "the summary after Ctrl-C does not start a row of its own"
echo "the summary after Ctrl-C starts a row of its own"

t send-keys -t "$screen" "clear; '$program' a: behind.trd > behind.log 2>&1 & for i in \$(seq 300); do grep -q '^Dumping' behind.log 2>/dev/null && break; sleep 0.2; done; sleep 1; jobs -l > jobs.txt; kill -TERM %1; wait %1; echo \"background status \$?\"" Enter
await 'background status'
t capture-pane -p -t "$screen" | grep -q '^background status 143' || { cat "$work/jobs.txt"; fail "a run in the background did not end on SIGTERM with status 143"; }
grep -q Stopped "$work/jobs.txt" && fail "a run in the background was stopped by the terminal: $(cat "$work/jobs.txt")"
grep -q '^Dumping 80 tracks' "$work/behind.log" || fail "the run in the background read nothing"
echo "a run in the background goes on and ends on SIGTERM"
