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

// A call that passed its deadline keeps its worker, and everything the
// platform's parser made for it (its threads, its buffers: a few threads and
// megabytes a file), until it comes back, which may be never. So few of them
// may be left running at once; while that many are, CallWithDeadline answers
// kTooManyCallsLeftRunning at once and runs nothing, until one comes back.
// A process working through many damaged files thus stays the same size, and
// after the first few it hears at once that it cannot open more.
constexpr int kMostCallsLeftRunning = 3;

// "Cannot create another thread.": the answer while kMostCallsLeftRunning
// calls are left running.
constexpr HRESULT kTooManyCallsLeftRunning = static_cast<HRESULT>(0x8007009B);

// Runs call on a new worker thread (in the multithreaded apartment) and
// answers its result, or kNoAnswerInTime when it has not returned within
// timeoutMs. Meanwhile the waiting thread handles the messages other threads
// send to its windows (a renderer placing its window while a pin connects),
// and, in a single-threaded apartment, the calls other apartments make into
// it (an apartment-threaded object the call creates lives in the process's
// main apartment and is reached through it), as COM's own waits do; never
// posted messages, so no input or timer of the caller runs in between.
//
// The worker owns what call captured and releases it on its own thread when
// call returns, however late: capture COM objects by reference-counting
// pointer and everything else by value, never the caller's members or its
// stack. The worker is never waited for once the deadline has passed; a call
// that never returns keeps its thread and what it captured until the process
// ends, and does not keep the process from ending; one that returns late
// frees its thread and its place among the calls left running.
HRESULT CallWithDeadline(std::function<HRESULT()> call, DWORD timeoutMs);

// How many calls are running past their deadline now.
int CallsLeftRunning();

// Ends this process at once with exitCode, while calls that did not come back
// may still run, without running the modules' detach code (which would tear
// down what those calls still use). Unflushed C streams are flushed. The late
// workers are kept from faulting while the process ends (see DeadlineCall.cpp):
// the exit code is exitCode, also as the host system sees it under Wine.
[[noreturn]] void EndProcessLeavingStuckCalls(UINT exitCode);

}  // namespace jov
