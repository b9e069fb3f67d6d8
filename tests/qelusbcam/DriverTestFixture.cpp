#include "DriverTestFixture.h"

void KernelTest::SetUp()
{
    kstest::Reset();
    // Virtual time runs fast so that the driver's second-long timeouts pass quickly.
    kstest::SetTimeScale(100);
}

void KernelTest::TearDown()
{
    EXPECT_TRUE(kstest::WaitIdle());
    for (const auto &v : kstest::Violations())
        ADD_FAILURE() << "kernel stand-in: " << v;
    EXPECT_EQ(kstest::OutstandingPoolBlocks(), 0u) << kstest::DescribeOutstandingPool();
    EXPECT_TRUE(kstest::FreedPoolUntouched()) << "freed pool was written after free";
    EXPECT_EQ(kstest::OpenRegistryHandles(), 0);
    kstest::Reset();
}
