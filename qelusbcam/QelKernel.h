// One place that pulls in the kernel, USB and kernel-streaming headers for the
// camera driver, with the fixes mingw-w64's ddk headers need. Every driver
// source includes this first. Built two ways: as the real .sys, and (with
// QEL_KSTEST defined) into a user-mode test program where the kernel services
// come from platform/kstest.
#pragma once

#ifdef QEL_KSTEST
// Bind the service declarations to plain symbols (no dllimport) so the test
// stand-in's definitions satisfy them.
#ifndef _NTOSKRNL_
#define _NTOSKRNL_
#endif
#ifndef _KSDDK_
#define _KSDDK_
#endif
#ifndef _NTHALDLL_
#define _NTHALDLL_
#endif
#ifndef _NTSYSTEM_
#define _NTSYSTEM_
#endif
#endif

#ifdef __cplusplus
// The C++ intrinsics header already defines these two; wdm.h would repeat them.
#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset
#endif

#include <ntddk.h>
#include <wdm.h>

#ifndef DECLSPEC_NOVTABLE
#define DECLSPEC_NOVTABLE __declspec(novtable)
#endif
#ifndef DECLSPEC_NOTHROW
#define DECLSPEC_NOTHROW __declspec(nothrow)
#endif
#include <ddk/punknown.h>

#ifndef TCHAR
typedef WCHAR TCHAR;
#endif
#include <windef.h>
#include <ks.h>
#include <ksmedia.h>

#ifdef QEL_KSTEST
#undef DECLSPEC_IMPORT
#define DECLSPEC_IMPORT
#endif
extern "C" {
#include <usb.h>
#include <usbdlib.h>
#include <usbioctl.h>
}

#ifdef QEL_KSTEST
// The x64 inlines read the processor (cr8, gs:0x188) and the shared user page;
// in the test program they go to the stand-in's per-thread IRQL, thread
// identity and virtual clock instead.
#include "platform/kstest/KsTestKernel.h"
#undef KeQuerySystemTime
#define KeQuerySystemTime(t) KsTestQuerySystemTime(t)
#define KeGetCurrentIrql KsTestGetCurrentIrql
#define KeGetCurrentThread KsTestGetCurrentThread
#define KfRaiseIrql KsTestRaiseIrql
#undef KeLowerIrql
#define KeLowerIrql KsTestLowerIrql
#endif

// The YUY2 subtype GUID is not declared by mingw's ksmedia.h.
#ifndef STATIC_KSDATAFORMAT_SUBTYPE_YUY2
#define STATIC_KSDATAFORMAT_SUBTYPE_YUY2 \
  0x32595559L, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71
#endif
