/*
 * Builds the filter around one engine and one pin; members are built in declaration order, so m_Io
 * exists before m_OutputPin takes its address.
 */
#include "filters/asyncsource/OrvAsyncReader.h"

COrvAsyncReader::COrvAsyncReader(LPCTSTR pName, LPUNKNOWN pUnk, COrvAsyncStream *pStream, HRESULT *phr)
    : CBaseFilter(pName, pUnk, &m_csFilter, CLSID_AsyncReader, phr), m_pStream(pStream), m_Io(pStream),
      m_OutputPin(phr, this, &m_Io, &m_csFilter)
{
}

COrvAsyncReader::~COrvAsyncReader() = default;

CBasePin *COrvAsyncReader::GetPin(int n) { return n == 0 ? &m_OutputPin : nullptr; }
