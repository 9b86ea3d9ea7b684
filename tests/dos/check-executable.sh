#!/usr/bin/env bash
# Checks a DOS program as a 386 in real mode would meet it:
#   check-executable.sh OBJDUMP PROGRAM.elf [PROGRAM.EXE]
# - no instruction beyond the 386 in its code (a 386 stops at an invalid
#   opcode: cmov, bswap, cmpxchg, xadd, cpuid, rdtsc, endbr, invd, wbinvd,
#   invlpg, ud2, multi-byte nop, FPU, MMX or SSE instructions);
# - no address of the code read or written through DS, none of the data
#   through CS (the two segments both start at offset 0);
# - an MZ header DOS can load without relocations, in the small model: the
#   code at the start of the image (CS = the load segment), the data segment
#   (SS) right above it, each within 64 KiB, the stack above the loaded data.
set -euo pipefail
objdump=$1 elf=$2 exe=${3:-}

listing=$("$objdump" -d -M i8086 --no-show-raw-insn "$elf")
beyond=$(printf '%s\n' "$listing" | awk -F'\t' '
  NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
    text = $2
    n = split(text, word, " ")
    # Skip the prefixes to reach the mnemonic.
    i = 1
    while (i < n && word[i] ~ /^(lock|rep|repz|repnz|repe|repne|data16|data32|addr16|addr32|cs|ds|es|ss|fs|gs)$/) i++
    m = word[i]
    bad = m ~ /^(cmov|bswap|cmpxchg|xadd|cpuid|rdtsc|rdmsr|wrmsr|rdpmc|endbr|invd|wbinvd|invlpg|ud[012]|sysenter|sysexit|syscall|sysret|rsm|movbe|popcnt|lzcnt|tzcnt|nopw|nopl|prefetch|clflush|[lms]fence|pause)/
    bad = bad || (m ~ /^f/ && m != "fs")
    bad = bad || text ~ /%x?mm[0-9]|%st|%cr[48]|\(bad\)/
    if (bad) print $1 " " text
  }')
if [ -n "$beyond" ]; then
  echo "$elf: instructions beyond the 386:" >&2
  printf '%s\n' "$beyond" | head -20 >&2
  exit 1
fi

# The small model keeps code (CS) and data (DS = SS) apart, both from offset 0:
# an address of the code may be a value (a function pointer, a return
# address), never a place read or written through DS, and CS serves only for
# the code's own bytes. The relocations (kept in the .elf by the link's
# --emit-relocs) name each absolute address the code holds and what it points
# into; an address that is the instruction's immediate value ends the
# instruction.
sections=$("$objdump" -t "$elf" | awk -F'\t' 'NF >= 2 {
  n = split($1, left, " "); m = split($2, right, " ")
  print right[m], left[n] }')
crossed=$("$objdump" -dr -M i8086 --no-show-raw-insn "$elf" | awk -v sections="$sections" '
  BEGIN {
    n = split(sections, line, "\n")
    for (i = 1; i <= n; i++) { split(line[i], f, " "); section[f[1]] = f[2] }
  }
  function hex(digits,   i, value) {
    value = 0
    for (i = 1; i <= length(digits); i++) value = value * 16 + index("0123456789abcdef", substr(digits, i, 1)) - 1
    return value
  }
  # 1: an address in the code, 0: in the data, -1: neither (a constant of the link).
  function kind_of(target,   name) {
    name = target; sub(/[+-]0x[0-9a-f]+$/, "", name)
    if (name ~ /^\.(text|startup)/) return 1
    if (!(name in section) || section[name] ~ /^\*(ABS|UND)\*$/) return -1
    return section[name] ~ /^\.(text|startup)/ ? 1 : 0
  }
  function settle(next_at,   immediate) {
    if (!pending) return
    pending = 0
    immediate = text ~ /\$/ && (next_at < 0 || at + size == next_at)
    if (kind == 1 && !immediate && text !~ /%cs:/) print where ": " text "  (code through DS)"
    if (kind == 0 && text ~ /%cs:/) print where ": " text "  (data through CS)"
  }
  /^Disassembly of section/ { settle(-1) }
  /^ *[0-9a-f]+:\t/ {
    split($0, part, "\t"); address = part[1]; sub(/^ */, "", address); sub(/:$/, "", address)
    settle(hex(address))
    where = address; text = part[2]
    next
  }
  /R_386_(16|32)\t/ {
    settle(-1)
    n = split($0, part, "\t")
    split(part[n - 1], reloc, ": ")
    at = hex(reloc[1]); size = reloc[2] ~ /16$/ ? 2 : 4
    kind = kind_of(part[n])
    if (kind >= 0) pending = 1
  }
  END { settle(-1) }')
if [ -n "$crossed" ]; then
  echo "$elf: addresses used across the code and data segments:" >&2
  printf '%s\n' "$crossed" | head -20 >&2
  exit 1
fi

[ -z "$exe" ] && exit 0
# Nothing the link made may lie outside the two segments' sections.
stray=$("$objdump" -h "$elf" | awk '
  $1 ~ /^[0-9]+$/ { name = $2; size = $3; getline
    if ($0 ~ /ALLOC/ && size !~ /^0+$/ && name !~ /^\.(mzheader|text|rodata|init_array|data|bss|stack)$/) print name }')
[ -z "$stray" ] || { echo "$elf: sections outside the code and data segments: $stray" >&2; exit 1; }
field() { od -An -tu2 -j "$1" -N2 "$exe" | tr -d ' '; }
size=$(stat -c %s "$exe")
fail() { echo "$exe: $*" >&2; exit 1; }
[ "$(head -c2 "$exe")" = "MZ" ] || fail "no MZ signature"
last=$(field 2) pages=$(field 4) relocations=$(field 6) header=$(field 8)
ss=$(field 14) sp=$(field 16) cs=$(field 22)
expected_pages=$(((size + 511) / 512))
[ "$pages" -eq "$expected_pages" ] && [ "$last" -eq $((size % 512)) ] ||
  fail "header gives $pages pages, last $last bytes; the file has $size bytes"
[ "$relocations" -eq 0 ] || fail "$relocations relocations: the start-up finds its segments itself"
[ "$cs" -eq 0 ] || fail "CS=$cs: the code must start the image"
image=$((size - header * 16))
code=$((ss * 16))
[ "$code" -gt 0 ] && [ "$code" -lt "$image" ] && [ "$code" -le 65520 ] ||
  fail "SS=$ss: the data segment must follow at most 64 KiB of code inside the image ($image bytes)"
data=$((image - code))
[ $((sp % 2)) -eq 0 ] && [ "$sp" -gt "$data" ] && [ "$sp" -le 65520 ] ||
  fail "SP=$sp: the stack must lie above the loaded data ($data bytes) inside 64 KiB"
echo "$exe: 386 code, $code bytes of code, $data bytes of loaded data, stack top $sp"
