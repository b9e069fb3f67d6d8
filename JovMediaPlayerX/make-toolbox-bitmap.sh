#!/bin/sh
# Writes the control's 16x15 toolbox picture (a red and a cyan half, one per
# eye) as a 24-bit BMP, so no binary file is kept in the sources.
out=$1
{
  # BITMAPFILEHEADER: "BM", size 774, reserved, pixel offset 54
  printf 'BM\006\003\000\000\000\000\000\000\066\000\000\000'
  # BITMAPINFOHEADER: 40 bytes, 16 x 15, 1 plane, 24 bits, BI_RGB, 720 bytes
  printf '\050\000\000\000\020\000\000\000\017\000\000\000\001\000\030\000'
  printf '\000\000\000\000\320\002\000\000\000\000\000\000\000\000\000\000'
  printf '\000\000\000\000\000\000\000\000'
  row=0
  while [ $row -lt 15 ]; do
    col=0
    while [ $col -lt 16 ]; do
      if [ $col -lt 8 ]; then printf '\000\000\377'; else printf '\377\377\000'; fi
      col=$((col + 1))
    done
    row=$((row + 1))
  done
} > "$out"
