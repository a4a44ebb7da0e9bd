#!/usr/bin/env bash
# Writes VXI's 4096-byte product-information block, the library's "BLOCK_DATA" resource.
#   make-product-info.sh <output file>
# Layout: identity (16 bytes, zero), product name, maker name, short name and alternate
# name (64 bytes each, zero-terminated), maker code and product code (each stored twice
# as a little-endian four-character constant), four engine version words, then zeros.
set -euo pipefail
out=$1

field() { # text width
  local text=$1 width=$2
  printf '%s' "$text"
  head -c $((width - ${#text})) /dev/zero
}
fourcc() { # four characters, written as a little-endian multi-character constant
  local c=$1
  printf '%s%s%s%s' "${c:3:1}" "${c:2:1}" "${c:1:1}" "${c:0:1}"
}
u32() { # little-endian
  local v=$1
  printf "\\x$(printf %02x $((v & 255)))\\x$(printf %02x $(((v >> 8) & 255)))"
  printf "\\x$(printf %02x $(((v >> 16) & 255)))\\x$(printf %02x $(((v >> 24) & 255)))"
}

{
  head -c 16 /dev/zero
  field "VXI" 64
  field "Korvel" 64
  field "VXI" 64
  field "VXI" 64
  fourcc KRVL; fourcc KRVL
  fourcc VXIx; fourcc VXIx
  u32 3; u32 54; u32 3; u32 74958
  head -c 3792 /dev/zero
} > "$out.tmp"
size=$(stat -c %s "$out.tmp")
[ "$size" = 4096 ] || { echo "product information block is $size bytes" >&2; exit 1; }
mv "$out.tmp" "$out"
