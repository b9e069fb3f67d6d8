// Debugger output of another process for tests: the lines a child process
// writes with OutputDebugString, read by running it under a minimal debugger
// loop (which works under Wine). Lines of this process: MuxDebugLines.h.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "ChildProcess.h"

struct DebugRun {
    DWORD exitCode = kChildNotStarted;
    std::vector<std::string> lines;

    bool Has(const std::string &line) const
    {
        for (const std::string &l : lines)
            if (l == line)
                return true;
        return false;
    }
};

// Runs the command line as a debugged child and collects its debugger
// output until it exits (ended with kChildTimedOut after timeoutMs); a
// GoogleTest child's exit code is judged (CChildRecord).
inline DebugRun RunChildCapturingDebugOutput(std::string commandLine, DWORD timeoutMs)
{
    DebugRun run;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string why;
    CChildRecord record(commandLine);
    if (!StartChildProcess(commandLine, FALSE, DEBUG_ONLY_THIS_PROCESS, &si, &pi, &why, record.Environment())) {
        fprintf(stderr, "RunChildCapturingDebugOutput: could not start %s: %s\n", commandLine.c_str(),
                why.c_str());
        return run;
    }
    const DWORD deadline = GetTickCount() + timeoutMs;
    bool done = false, killed = false;
    while (!done) {
        DEBUG_EVENT ev = {};
        const DWORD now = GetTickCount();
        const DWORD left = static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
        if (!WaitForDebugEvent(&ev, left ? left : 1)) {
            if (!killed && static_cast<LONG>(deadline - GetTickCount()) <= 0) {
                TerminateProcess(pi.hProcess, kChildTimedOut);
                killed = true;
            }
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (ev.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (ev.u.CreateProcessInfo.hFile)
                CloseHandle(ev.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (ev.u.LoadDll.hFile)
                CloseHandle(ev.u.LoadDll.hFile);
            break;
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO &info = ev.u.DebugString;
            const size_t unit = info.fUnicode ? 2 : 1;
            std::vector<char> raw(static_cast<size_t>(info.nDebugStringLength) * unit + 2, 0);
            SIZE_T got = 0;
            if (ReadProcessMemory(pi.hProcess, info.lpDebugStringData, raw.data(),
                                  static_cast<SIZE_T>(info.nDebugStringLength) * unit, &got)) {
                std::string text;
                if (info.fUnicode) {
                    const wchar_t *w = reinterpret_cast<const wchar_t *>(raw.data());
                    for (size_t i = 0; i < got / 2 && w[i]; ++i)
                        text.push_back(static_cast<char>(w[i]));
                } else {
                    text.assign(raw.data(), strnlen(raw.data(), got));
                }
                run.lines.push_back(text);
            }
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            // Only the loader's breakpoint is ours to swallow; everything
            // else goes back to the child's own handlers.
            if (ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            done = true;
            break;
        default:
            break;
        }
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
    }
    WaitForSingleObject(pi.hProcess, 5000);
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    if (killed)
        run.exitCode = kChildTimedOut;
    else
        run.exitCode = record.Judge(run.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return run;
}
