// A module of the build registered with regsvr32 in the test's Wine prefix
// (the control, its test variant).
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>

#include "BuiltFiles.h"
#include "ChildProcess.h"

// regsvr32 on a module of the build; its exit code.
inline DWORD Regsvr32Module(const std::string &unixPath, bool unregister)
{
    return RunChildProcess(
        std::string("regsvr32.exe /s ") + (unregister ? "/u " : "") + "\"" + WinPath(unixPath) + "\"", 60000);
}

// Registers a module for the whole test program, unregisters it at the end.
class RegisteredModule : public ::testing::Environment {
public:
    explicit RegisteredModule(std::string unixPath) : m_path(std::move(unixPath)) {}
    void SetUp() override { ASSERT_EQ(0u, Regsvr32Module(m_path, false)) << "regsvr32 " << m_path; }
    void TearDown() override { Regsvr32Module(m_path, true); }

private:
    std::string m_path;
};
