// A call that may never come back, made with a deadline. The platform's
// parsers can wait without a limit on a damaged file (a JPEG stream cut short
// keeps the parser waiting for the rest of its frame), and they do it inside
// a graph's building or a reader's open; the player and the control must give
// up on such a file and stay usable, so the call runs on a worker thread of
// its own and the caller waits for it no longer than the deadline.
#pragma once
#include <windows.h>

#include <functional>

namespace jov {

// What CallWithDeadline answers when the deadline passed first: the system's
// "wait timed out" (the Windows Media reader source answers the same for an
// open that never completes).
constexpr HRESULT kNoAnswerInTime = static_cast<HRESULT>(0x80070102);

// How long building a graph for a file may take before the player and the
// control report that the decoder did not answer. A healthy file's graph is
// built in about a second here, also on a busy machine.
constexpr DWORD kDecoderAnswerMs = 15000;

// Runs call on a new worker thread (in the multithreaded apartment) and
// answers its result, or kNoAnswerInTime when it has not returned within
// timeoutMs. Meanwhile the waiting thread handles the messages other threads
// send to its windows (a renderer placing its window while a pin connects),
// never posted ones, so no input or timer of the caller runs in between.
//
// The worker owns what call captured and releases it on its own thread when
// call returns, however late: capture COM objects by reference-counting
// pointer and everything else by value, never the caller's members or its
// stack. The worker is never waited for once the deadline has passed; a call
// that never returns keeps its thread and what it captured until the process
// ends, and does not keep the process from ending.
HRESULT CallWithDeadline(std::function<HRESULT()> call, DWORD timeoutMs);

// Ends this process at once with exitCode, while calls that did not come back
// may still run. Under Wine a thread left inside the platform's parser makes
// the process fault while it is torn down the usual way (by returning from
// main, ExitProcess or TerminateProcess alike); those threads are held still
// first, and nothing else runs after them. Unflushed C streams are flushed.
[[noreturn]] void EndProcessLeavingStuckCalls(UINT exitCode);

}  // namespace jov
