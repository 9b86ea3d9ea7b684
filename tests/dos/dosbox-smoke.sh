#!/usr/bin/env bash
# Runs the DOS programs in DOSBox, headless, as a user at a DOS prompt would:
#   dosbox-smoke.sh DOS_DIR HOST_PROGRAM_DIR
# - "/h" prints the help, byte for byte as the Linux build prints it, status 0
#   (and on the screen, through the BIOS, status 0 as well);
# - the same help wherever DOS loads the program (LOADFIX), the start-up's move
#   of the program included;
# - without a floppy controller (DOSBox has none: its ports read 0xFF) the run
#   stops at "FDC init error [Time Out]" with status 1.
# Exit 77 (skipped) when dosbox is not installed.
set -euo pipefail
dos_dir=$1 host_dir=$2
command -v dosbox >/dev/null || { echo "dosbox is not installed: skipped"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$dos_dir/DISCMILL.EXE" "$dos_dir/DISCLOOM.EXE" "$work/"

# The exit status as ERRORLEVEL: DOSBox itself always ends with 0.
ladder() {
  echo "set RC=0"
  for n in $(seq 1 255); do echo "if errorlevel $n set RC=$n"; done
  echo "echo %RC%> $1"
}
{
  echo "@echo off"
  for program in DISCMILL DISCLOOM; do
    echo "$program.EXE /h > ${program:4}HELP.TXT"
    ladder "${program:4}HRC.TXT"
    echo "$program.EXE /h"
    ladder "${program:4}SRC.TXT"
    echo "$program.EXE > ${program:4}INIT.TXT"
    ladder "${program:4}IRC.TXT"
  done
  # LOADFIX takes N KiB before the program, so that DOS loads it N KiB higher:
  # every 4 KiB over 64 KiB, so that in some of them the DMA buffer would cross
  # a 64 KiB page and the start-up has to move the program.
  for n in $(seq 4 4 64); do echo "loadfix -$n DISCMILL.EXE /h > LF$n.TXT"; done
} | sed 's/$/\r/' >"$work/RUN.BAT"
cat >"$work/dosbox.conf" <<CONF
[cpu]
cputype=386
core=normal
[autoexec]
mount c "$work"
c:
call RUN.BAT
exit
CONF
HOME=$work SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout 180 dosbox -conf "$work/dosbox.conf" -exit >"$work/dosbox.log" 2>&1 || {
  echo "dosbox did not finish:" >&2
  cat "$work/dosbox.log" >&2
  exit 1
}

failed=0
check() {
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: got [$2], expected [$3]" >&2
    failed=1
  fi
}
for program in discmill discloom; do
  upper=${program^^}
  short=${upper:4}
  # The DOS programs' log is DOS text: rows ending in CR LF where the Linux
  # programs' log has a line feed, byte for byte the same otherwise.
  "$host_dir/$program" /h 2>/dev/null | sed 's/$/\r/' >"$work/expected-help.txt"
  if ! cmp -s "$work/expected-help.txt" "$work/${short}HELP.TXT"; then
    echo "FAIL $upper /h differs from $program /h:" >&2
    diff <(od -c "$work/expected-help.txt") <(od -c "$work/${short}HELP.TXT") | head -20 >&2 || true
    failed=1
  fi
  check "$upper /h status" "$(tr -d '\r\n ' <"$work/${short}HRC.TXT")" 0
  check "$upper /h on the screen, status" "$(tr -d '\r\n ' <"$work/${short}SRC.TXT")" 0
  banner=$(head -n1 "$work/expected-help.txt" | tr -d '\r')
  check "$upper banner" "$(head -n1 "$work/${short}INIT.TXT" | tr -d '\r')" "$banner"
  if ! printf 'Drive A: is initializing...\r\nFDC init error [Time Out]\r\n' |
    cmp -s - <(tail -c 56 "$work/${short}INIT.TXT"); then
    echo "FAIL $upper without a controller ends with:" >&2
    tail -n 3 "$work/${short}INIT.TXT" | od -c >&2
    failed=1
  fi
  check "$upper init error status" "$(tr -d '\r\n ' <"$work/${short}IRC.TXT")" 1
done
for n in $(seq 4 4 64); do
  # What LOADFIX says itself ("N kb allocated.", "N kb freed.") is not the program's.
  if ! grep -av -e "kb allocated\." -e "kb freed\." "$work/LF$n.TXT" |
    cmp -s - <("$host_dir/discmill" /h 2>/dev/null | sed 's/$/\r/'); then
    echo "FAIL DISCMILL.EXE /h loaded $n KiB higher differs from discmill /h" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "DOSBox: help (at 16 load addresses), init error and exit statuses as expected"
exit "$failed"
