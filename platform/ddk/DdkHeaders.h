// One place that pulls in the kernel, USB and kernel-streaming headers of
// mingw-w64's ddk, with the fixes those headers need. Built two ways: for a
// real kernel image, and (with DDK_USER_MODE_BINDING defined) into a
// user-mode program where another library defines the kernel services.
#pragma once

#ifdef DDK_USER_MODE_BINDING
// Bind the service declarations to plain symbols (no dllimport) so the
// user-mode library's definitions satisfy them.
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

#ifdef DDK_USER_MODE_BINDING
#undef DECLSPEC_IMPORT
#define DECLSPEC_IMPORT
#endif
extern "C" {
#include <usb.h>
#include <usbdlib.h>
#include <usbioctl.h>
}

// The YUY2 subtype GUID is not declared by mingw's ksmedia.h.
#ifndef STATIC_KSDATAFORMAT_SUBTYPE_YUY2
#define STATIC_KSDATAFORMAT_SUBTYPE_YUY2 0x32595559L, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71
#endif
