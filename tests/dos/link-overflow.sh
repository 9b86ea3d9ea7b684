#!/usr/bin/env bash
# The link of a DOS program fails, naming the segment, when its code or its
# data, bss and stack outgrow their 64 KiB:
#   link-overflow.sh SCRIPT LINK-COMMAND... -- OBJECT...
# Each run links the program's objects with 40 KiB more code, or 32 KiB more
# bss, than there is room for today, as the build links them.
set -euo pipefail
script=$1
shift
link=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  link+=("$1")
  shift
done
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '.section .text.filler,"ax"\n.globl filler_code\nfiller_code:\n.fill 40960,1,0x90\n' |
  as --32 -o "$work/code.o"
printf '.section .bss.filler,"aw",@nobits\n.globl filler_data\nfiller_data:\n.zero 32768\n' |
  as --32 -o "$work/data.o"

failed=0
expect_refusal() {  # filler object, its symbol, the message expected
  if "${link[@]}" -T "$script" -Wl,--gc-sections \
    -Wl,-u,"$2" -o "$work/out.elf" "${objects[@]}" "$1" >"$work/ld.txt" 2>&1; then
    echo "FAIL the link with $1 succeeded" >&2
    failed=1
  elif ! grep -qF "$3" "$work/ld.txt"; then
    echo "FAIL the link with $1 failed without \"$3\":" >&2
    cat "$work/ld.txt" >&2
    failed=1
  fi
}
objects=("$@")
expect_refusal "$work/code.o" filler_code "code does not fit its 64 KiB code segment"
expect_refusal "$work/data.o" filler_data "data, bss and stack do not fit their 64 KiB data segment"
# The same link without a filler succeeds: the refusals are the fillers' doing.
"${link[@]}" -T "$script" -Wl,--gc-sections \
  -o "$work/out.elf" "${objects[@]}" || { echo "FAIL the program alone does not link" >&2; failed=1; }
[ "$failed" -eq 0 ] && echo "DOS link: a full code or data segment is refused with its name"
exit "$failed"
