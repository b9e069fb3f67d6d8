// Each test's name on the error stream as it starts. The programs run with
// GoogleTest's brief output, which names only failed tests once they end: a
// program stopped at its time limit would otherwise not say which test it
// was in. CTest shows a program's output only when it failed or timed out.
// Include it in one source file of a program.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>

namespace jovtest {

class NameEachTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &info) override
    {
        std::fprintf(stderr, "[ START    ] %s.%s\n", info.test_suite_name(), info.name());
        std::fflush(stderr);
    }
};

inline const bool kNamesEachTest = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new NameEachTest);
    return true;
}();

}  // namespace jovtest
