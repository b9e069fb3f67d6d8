// The ddk headers as a driver's sources see them in the user-mode test build:
// the x64 inlines of wdm.h that read processor state (cr8, gs:0x188) or the
// shared user page go to the stand-in's per-thread IRQL, thread identity and
// virtual clock instead. A driver includes this in place of the plain ddk
// header when KSTEST_USER_MODE is defined.
#pragma once
#include "platform/ddk/DdkHeaders.h"

extern "C" {
KIRQL KsTestGetCurrentIrql(void);
KIRQL KsTestRaiseIrql(KIRQL newIrql);
VOID KsTestLowerIrql(KIRQL newIrql);
PKTHREAD KsTestGetCurrentThread(void);
VOID KsTestQuerySystemTime(PLARGE_INTEGER currentTime);
}

#undef KeQuerySystemTime
#define KeQuerySystemTime(t) KsTestQuerySystemTime(t)
#define KeGetCurrentIrql KsTestGetCurrentIrql
#define KeGetCurrentThread KsTestGetCurrentThread
#define KfRaiseIrql KsTestRaiseIrql
#undef KeLowerIrql
#define KeLowerIrql KsTestLowerIrql
