// The multiplexer's diagnostics: its numbered failure lines and alignment
// lines go to the debugger output only (OutputDebugString). A process may
// also hand them to a function of its own, which is how tests in the same
// process read them; tests of other processes read the debugger output.
#pragma once

// Writes one line (the caller includes its line end) to the debugger output.
void MuxDebugLine(const char *line);

typedef void (*MuxDebugSink)(const char *line, void *context);
// Every later line is also handed to sink with context (null: to none).
// Answers the previous sink (and its context when asked). Once this
// returns, the previous sink is no longer running.
MuxDebugSink SetMuxDebugSink(MuxDebugSink sink, void *context, void **previousContext = nullptr);
