// The multiplexer's diagnostics lines written in this process while the
// object lives (through the diagnostics sink); for other processes see
// DebugOutputCapture.h.
#pragma once
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "mux/MuxDiagnostics.h"

class MuxDebugLines {
public:
    // Installs Take with this object as its context and keeps the sink it replaces; the destructor
    // puts that one back, so overlapping instances must end in reverse order of their creation.
    MuxDebugLines() { m_previous = SetMuxDebugSink(&MuxDebugLines::Take, this, &m_previousContext); }
    ~MuxDebugLines() { SetMuxDebugSink(m_previous, m_previousContext); }
    // Copies are deleted because the installed sink holds this object's address.
    MuxDebugLines(const MuxDebugLines &) = delete;
    MuxDebugLines &operator=(const MuxDebugLines &) = delete;

    // Returns a copy taken under the lock, so the caller can read it while lines keep arriving.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }
    // Matches whole lines exactly, not substrings.
    bool Has(const std::string &line)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const std::string &l : m_lines)
            if (l == line)
                return true;
        return false;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.clear();
    }

private:
    // Lines can come from any thread that writes diagnostics, hence the lock.
    static void Take(const char *line, void *context)
    {
        auto *self = static_cast<MuxDebugLines *>(context);
        std::lock_guard<std::mutex> lock(self->m_lock);
        self->m_lines.emplace_back(line);
    }

    std::mutex m_lock;
    std::vector<std::string> m_lines;
    MuxDebugSink m_previous = nullptr;
    void *m_previousContext = nullptr;
};
