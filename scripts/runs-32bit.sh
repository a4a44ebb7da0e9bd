#!/usr/bin/env bash
# Exit status 0 when this machine's kernel runs 32-bit x86 programs (and so 32-bit Wine
# can run the shipped i686 binaries), 1 when it does not. It runs a 96-byte i386 program
# that only exits with status 42; a kernel without 32-bit support refuses to start it.
#   scripts/runs-32bit.sh [folder]   the probe is written there (a temporary folder by
#                                    default, which may forbid running programs)
set -u
mkdir -p "${1:-${TMPDIR:-/tmp}}"
probe=$(mktemp -p "${1:-${TMPDIR:-/tmp}}")
trap 'rm -f "$probe"' EXIT
printf '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' >"$probe"
chmod +x "$probe"
"$probe" >/dev/null 2>&1
[ $? -eq 42 ]
