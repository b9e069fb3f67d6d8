/*
 * Runs the step search one armed measurement at a time: each is counted and disarms the stepper,
 * and once m_nSettleCount samples have passed since the last move, it picks a direction from
 * target against measurement, notes the step with the smallest error so far and moves one step
 * that way within the bounds. Enough turns end the search on the best step.
 */
#include "mux/ExposureStepper.h"
#include <cmath>

void CExposureStepper::ClearSearch(bool active)
{
    m_bActive = active;
    m_nSampleCounter = 0;
    InterlockedExchange(&m_bArmed, 0);
    m_nDirection = DirectionNone;
    m_nReversals = 0;
    m_dBestError = 0.0;
    // One below the minimum means no best step yet, so the first decision takes the current step
    // whatever its error.
    m_nBestStep = m_nMinimumStep - 1;
    m_nSamplesSinceStep = 0;
    m_nSamplesInDirection = 0;
    m_dSumInDirection = 0.0;
}

void CExposureStepper::Reset() { ClearSearch(true); }

bool CExposureStepper::Step(double measured, double target, LONG *pStep)
{
    LONG ignored = 0;
    LONG &step = pStep ? *pStep : ignored;
    step = m_nCurrentStep;
    if (target != m_dTarget) {
        m_dTarget = target;
        Reset();
    }
    if (!m_bActive || !IsArmed())
        return false;
    ++m_nSamplesSinceStep;
    ++m_nSampleCounter;
    ++m_nSamplesInDirection;
    m_dSumInDirection += measured;
    InterlockedExchange(&m_bArmed, 0);
    // With the default settle count of 2, only the second armed sample after a move decides; at a
    // bound no move resets the count, so each later sample decides.
    if (m_nSamplesSinceStep < m_nSettleCount)
        return false;

    // The first decision counts as a turn as well.
    const LONG wanted = target > measured ? DirectionUp : measured > target ? DirectionDown : DirectionNone;
    if (wanted != DirectionNone && wanted != m_nDirection) {
        m_nDirection = wanted;
        ++m_nReversals;
        m_dSumInDirection = 0.0;
        m_nSamplesInDirection = 0;
    }
    const double error = std::fabs(measured - target);
    if (m_nBestStep < m_nMinimumStep || error < m_dBestError) {
        m_dBestError = error;
        m_nBestStep = m_nCurrentStep;
    }
    // With the default maximum of 2, the first direction and two reversals make 3 turns and end
    // the search.
    if (m_nReversals >= m_nMaximumReversals + 1) {
        m_dFinalValue = measured;
        m_nCurrentStep = m_nBestStep;
        m_dFinalError = m_dBestError;
        ClearSearch(false);
        m_nBestStep = -1;
        step = m_nCurrentStep;
        return true;
    }
    if (m_nDirection == DirectionUp && m_nCurrentStep < m_nMaximumStep) {
        m_nSamplesSinceStep = 0;
        ++m_nCurrentStep;
    } else if (m_nDirection == DirectionDown && m_nCurrentStep > m_nMinimumStep) {
        m_nSamplesSinceStep = 0;
        --m_nCurrentStep;
    }
    step = m_nCurrentStep;
    return true;
}
