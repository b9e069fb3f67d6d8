// The driver's traces go to the kernel debugger only.
#pragma once
#include "qelusbcam/QelKernel.h"

#define QelTrace(...) DbgPrint(__VA_ARGS__)

constexpr ULONG QelPoolTag(char a, char b, char c, char d) {
  return ULONG(UCHAR(a)) | ULONG(UCHAR(b)) << 8 | ULONG(UCHAR(c)) << 16 | ULONG(UCHAR(d)) << 24;
}
// Pool tag of every allocation the driver makes ("QelC" in a pool dump).
constexpr ULONG kQelPoolTag = QelPoolTag('Q', 'e', 'l', 'C');
