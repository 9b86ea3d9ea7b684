#!/usr/bin/env bash
# Job control in a real shell on a terminal (tmux), one case of it:
#   stop-and-go  while a run stopped with Ctrl-Z waits, the shell has its
#                terminal as it was (line mode, echo), and once fg lets it go
#                on, ESC still ends the run after the current cylinder;
#   question     a question asked before Ctrl-Z is asked again after fg;
#   ctrl-c       the summary after Ctrl-C starts a row of its own;
#   background   a run started in the background is never stopped by the
#                terminal and ends on SIGTERM.
# Each case is a test of its own: each waits seconds for the emulated drive on
# the real clock, so they run side by side.
# Usage: job-control.sh CASE PROGRAM DISK
set -euo pipefail
case=$1
program=$2
disk=$3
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
keys() { t send-keys -t "$screen" "$@"; }

stop_and_go() {
  keys "cd '$work' && DISC_DRIVE_A='$disk' DISC_CLOCK=real '$program'" Enter
  await 'Track: 1'
  keys C-z
  await 'Stopped'
  keys "stty -a | grep -o -- '-*icanon\|-*echo ' | tr -d '\n'; echo ' <- stopped'" Enter
  await '<- stopped'
  t capture-pane -p -t "$screen" | grep -q '^icanonecho  <- stopped' || fail "the shell's terminal is not in line mode with echo"
  keys "fg" Enter
  await 'Track: 2'
  keys Escape
  await 'Done.'
  t capture-pane -p -t "$screen" | grep -q '^\.\.\. break pressed' || fail "ESC did not end the run"
  image=$(ls "$work"/*.trd)
  size=$(stat -c %s "$image")
  [ $((size % 8192)) -eq 0 ] && [ "$size" -lt 655360 ] || fail "the image holds $size bytes, not whole cylinders of a cut run"
  echo "Ctrl-Z, fg and ESC: the run ended after $((size / 8192)) cylinders"
}

question() {
  keys "cd '$work' && export DISC_DRIVE_A='$disk' DISC_CLOCK=real; clear; '$program' a: asked.trd /d" Enter
  await 'any key - continue'
  keys C-z
  await 'Stopped'
  keys "clear; fg" Enter
  await "asked.trd /d"
  await 'any key - continue'
  keys Escape
  await 'ready>'
  [ ! -e "$work/asked.trd" ] || fail "ESC at the question asked again did not cancel"
  echo "the dump's question is asked again after fg"
}

ctrl_c() {
  keys "cd '$work' && export DISC_DRIVE_A='$disk' DISC_CLOCK=real; clear; '$program' a: broken.trd" Enter
  await 'Track: 1'
  keys C-c
  await 'ready>'
  t capture-pane -p -t "$screen" | grep -q '^discmill: broken.trd: ' || fail "the summary after Ctrl-C does not start a row of its own"
  echo "the summary after Ctrl-C starts a row of its own"
}

# The run goes on in the background until its image holds a whole cylinder:
# it has looked at the keyboard between all those sectors.
background() {
  keys "cd '$work' && export DISC_DRIVE_A='$disk' DISC_CLOCK=real; clear; '$program' a: behind.trd > behind.log 2>&1 &" Enter
  for _ in $(seq 300); do
    [ "$(stat -c %s "$work/behind.trd" 2>/dev/null || echo 0)" -ge 8192 ] && break
    sleep 0.1
  done
  keys "clear; jobs -l > jobs.txt; kill -TERM %1; wait %1; echo \"background status \$?\"" Enter
  await 'background status'
  t capture-pane -p -t "$screen" | grep -q '^background status 143' || { cat "$work/jobs.txt"; fail "a run in the background did not end on SIGTERM with status 143"; }
  grep -q Stopped "$work/jobs.txt" && fail "a run in the background was stopped by the terminal: $(cat "$work/jobs.txt")"
  grep -q '^Dumping 80 tracks' "$work/behind.log" || fail "the run in the background read nothing"
  [ "$(stat -c %s "$work/behind.trd" 2>/dev/null || echo 0)" -ge 8192 ] || fail "the run in the background did not read a whole cylinder"
  echo "a run in the background goes on and ends on SIGTERM"
}

case $case in
  stop-and-go | question | ctrl-c | background) ;;
  *) echo "job-control.sh: no case $case" >&2; exit 2 ;;
esac
t new -d -s "$screen" -x 100 -y 40 "env -i PATH=/usr/bin:/bin TERM=xterm PS1='ready> ' bash --norc --noprofile -i"
await 'ready>'
"${case//-/_}"
