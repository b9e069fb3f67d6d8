// Base fixture for tests of kernel code in the stand-in: every test starts
// from a clean stand-in and fails when it leaves a violation, leaked pool,
// a write into freed pool or an open registry handle behind.
#pragma once
#include "platform/kstest/KsTest.h"

#include <gtest/gtest.h>

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs f at dispatch level on the calling thread, as a DPC or a
    // completion routine would.
    template <class F> static void AtDispatch(F f)
    {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        f();
        KeLowerIrql(old);
    }
};
