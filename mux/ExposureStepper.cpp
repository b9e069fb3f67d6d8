#include "mux/ExposureStepper.h"

void CExposureStepper::Reset()
{
    m_bActive = false;
    m_nSampleCounter = 0;
    InterlockedExchange(&m_bArmed, 0);
    m_nDirection = 2;
    m_nReversals = 0;
    m_dBestError = 0.0;
    m_nBestStep = -1;
    m_dFinalError = 0.0;
    m_dTarget = -1.0;
    m_dFinalValue = -1.0;
    m_nSamplesSinceStep = 0;
    m_nSamplesInDirection = 0;
    m_dSumInDirection = 0.0;
}
