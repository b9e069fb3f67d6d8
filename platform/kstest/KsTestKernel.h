// Replacements for the x64 inlines of wdm.h that read processor state (cr8,
// gs:0x188) or the shared user page. qelusbcam/QelKernel.h maps the kernel
// names onto these in the user-mode test build. Included after the ddk headers.
#pragma once

extern "C" {
KIRQL KsTestGetCurrentIrql(void);
KIRQL KsTestRaiseIrql(KIRQL newIrql);
VOID KsTestLowerIrql(KIRQL newIrql);
PKTHREAD KsTestGetCurrentThread(void);
VOID KsTestQuerySystemTime(PLARGE_INTEGER currentTime);
}
