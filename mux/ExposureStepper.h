// Step-search controller for one camera head's exposure: walks the head's
// exposure step towards a brightness target. Each new camera frame arms it,
// so it acts at most once per frame of its head.
#pragma once
#include <windows.h>

class CExposureStepper {
public:
    // Starts a new search from the current step.
    void Reset();
    // One measurement m of the head's brightness against target t. True when
    // *pStep is to be sent to the head: a step up or down, the same step at a
    // bound or on target, or the best step once the search has turned often
    // enough (after which the stepper stays quiet until reset or a new target).
    bool Step(double measured, double target, LONG *pStep);
    // A new camera frame arrived since the last sample.
    void Arm() { InterlockedExchange(&m_bArmed, 1); }
    bool IsArmed() const { return m_bArmed != 0; }
    // Takes the armed flag; true when a new frame had arrived.
    bool TakeArmed() { return InterlockedExchange(&m_bArmed, 0) != 0; }
    LONG GetCurrentStep() const { return m_nCurrentStep; }
    bool IsActive() const { return m_bActive; }
    double GetTarget() const { return m_dTarget; }
    double GetFinalValue() const { return m_dFinalValue; }
    double GetFinalError() const { return m_dFinalError; }
    LONG GetReversals() const { return m_nReversals; }

    static constexpr LONG DirectionUp = 0;
    static constexpr LONG DirectionDown = 1;
    static constexpr LONG DirectionNone = 2;

private:
    // The search state back to its start; active as given.
    void ClearSearch(bool active);

    LONG m_nMaximumStep = 30;
    LONG m_nMinimumStep = 0;
    LONG m_nSettleCount = 2;
    LONG m_nReserved = 20;
    LONG m_nMaximumReversals = 2;
    bool m_bActive = false;
    LONG m_nSampleCounter = 0;
    volatile LONG m_bArmed = 0;  // written on the camera thread, read on the output worker
    LONG m_nDirection = 2;       // 0 up, 1 down, 2 none
    LONG m_nReversals = 0;
    double m_dBestError = 0.0;
    LONG m_nBestStep = -1;
    LONG m_nCurrentStep = 20;
    double m_dFinalError = 0.0;
    double m_dTarget = -1.0;
    double m_dFinalValue = -1.0;
    LONG m_nSamplesSinceStep = 0;
    LONG m_nSamplesInDirection = 0;
    double m_dSumInDirection = 0.0;
};
