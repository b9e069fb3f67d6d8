// The control's transport as tables: its play states, which transport buttons
// a host may enable in each state (for media and for a live source) and the
// toolbar command each query drives.
#pragma once

// The play state the control keeps for itself (the value GetState answers).
enum JovPlayState : long {
    kJovStateBuilt = 0,  // graph built, not started yet
    kJovStatePaused = 1,
    kJovStateRunning = 2,
    kJovStateBuilding = 3,
    kJovStateClosed = 4,  // nothing open
};

enum class JovTransportQuery { Rewind, StepBack, Play, Stop, Pause, StepForward, FastForward };

constexpr unsigned JovStateBit(long state) { return 1u << state; }
constexpr unsigned kJovPausedOrRunning = JovStateBit(kJovStatePaused) | JovStateBit(kJovStateRunning);

struct JovTransportRule {
    JovTransportQuery query;
    unsigned command;      // toolbar button it enables
    unsigned mediaStates;  // states that enable it while media (not live) plays
    unsigned liveStates;   // states that enable it for a live source
    bool needsStepping;    // also needs a frame stepper or the frames format
};

// In toolbar order: the buttons 32772 to 32778.
constexpr JovTransportRule kJovTransportRules[] = {
    {JovTransportQuery::Rewind, 32772, kJovPausedOrRunning, 0, false},
    {JovTransportQuery::StepBack, 32773, kJovPausedOrRunning, 0, true},
    {JovTransportQuery::Play, 32774, JovStateBit(kJovStatePaused), 0, false},
    {JovTransportQuery::Stop, 32775, kJovPausedOrRunning, JovStateBit(kJovStateRunning), false},
    {JovTransportQuery::Pause, 32776, JovStateBit(kJovStateRunning), 0, false},
    {JovTransportQuery::StepForward, 32777, kJovPausedOrRunning, 0, true},
    {JovTransportQuery::FastForward, 32778, kJovPausedOrRunning, 0, false},
};

constexpr bool JovTransportEnabled(JovTransportQuery query, long state, bool live, bool canStep)
{
    for (const JovTransportRule &rule : kJovTransportRules) {
        if (rule.query != query)
            continue;
        if (state < 0 || state > kJovStateClosed)
            return false;
        const unsigned states = live ? rule.liveStates : rule.mediaStates;
        return (states & JovStateBit(state)) != 0 && (!rule.needsStepping || canStep);
    }
    return false;
}
