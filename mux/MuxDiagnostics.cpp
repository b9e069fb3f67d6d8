#include "mux/MuxDiagnostics.h"

#include <windows.h>

namespace {

// Lines come from any thread (graph building, the output worker, a
// renderer rebuild); the sink is called under the shared lock so that
// replacing it waits for calls in progress.
SRWLOCK g_sinkLock = SRWLOCK_INIT;
MuxDebugSink g_sink = nullptr;
void *g_sinkContext = nullptr;

}  // namespace

void MuxDebugLine(const char *line)
{
    if (!line)
        return;
    OutputDebugStringA(line);
    AcquireSRWLockShared(&g_sinkLock);
    if (g_sink)
        g_sink(line, g_sinkContext);
    ReleaseSRWLockShared(&g_sinkLock);
}

MuxDebugSink SetMuxDebugSink(MuxDebugSink sink, void *context, void **previousContext)
{
    AcquireSRWLockExclusive(&g_sinkLock);
    MuxDebugSink previous = g_sink;
    if (previousContext)
        *previousContext = g_sinkContext;
    g_sink = sink;
    g_sinkContext = context;
    ReleaseSRWLockExclusive(&g_sinkLock);
    return previous;
}
