// The kernel, USB and kernel-streaming headers for the camera driver. Every
// driver source includes this first. Built two ways: as the real .sys, and
// into a user-mode test program where platform/kstest supplies the kernel
// services (and redirects the x64 inlines that read processor state).
#pragma once

#ifdef KSTEST_USER_MODE
#include "platform/kstest/KsTestKernel.h"
#else
#include "platform/ddk/DdkHeaders.h"
#endif
