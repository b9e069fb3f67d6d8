// The single-input splitters: side by side (H), stacked (V) in either eye
// order at full or half size, the TriDef layout, single-eye input and
// row-interlaced input. Each only lays out rectangles over the input frame.
#pragma once
#include "pipeline/BaseStereoSampleSplitter.h"

class CHLRStereoSampleSplitter : public CBaseStereoSampleSplitter {
public:
    void Layout() override;
};

class CHRLStereoSampleSplitter : public CBaseStereoSampleSplitter {
public:
    void Layout() override;
};

class CVLRStereoSampleSplitter : public CBaseStereoSampleSplitter {
public:
    void Layout() override;
};

class CVRLStereoSampleSplitter : public CBaseStereoSampleSplitter {
public:
    void Layout() override;
};

// Half-width views, drawn at twice their width.
class CHHalfLRStereoSampleSplitter : public CHLRStereoSampleSplitter {
public:
    void Layout() override;
};

class CHHalfRLStereoSampleSplitter : public CHRLStereoSampleSplitter {
public:
    void Layout() override;
};

// Half-height views, drawn at twice their height.
class CVHalfLRStereoSampleSplitter : public CVLRStereoSampleSplitter {
public:
    void Layout() override;
};

class CVHalfRLStereoSampleSplitter : public CVRLStereoSampleSplitter {
public:
    void Layout() override;
};

// Side by side, right eye first, each view turned on its side (a base
// rotation of 90 degrees for the renderers).
class CTriDefBBStereoSampleSplitter : public CBaseStereoSampleSplitter {
public:
    void Layout() override;
};

// A flat picture shown as the left eye only.
class CMonoLeftStereoSampleSplitter : public CBaseStereoSampleSplitter {
public:
    bool SetRawFrame(const SIZE &sz, HDC hdcFrame) override;
    bool SetSample(IMediaSample *pSample) override;
    void Layout() override;
};

class CMonoRightStereoSampleSplitter : public CBaseStereoSampleSplitter {
public:
    bool SetRawFrame(const SIZE &sz, HDC hdcFrame) override;
    bool SetSample(IMediaSample *pSample) override;
    void Layout() override;
};

// Row-interlaced input: the right eye on the first row of every pair, the
// left on the second. Seen as a frame of twice the width and half the height,
// that is a half-width right-left frame, so no row is copied.
class CInterlacedStereoSampleSplitter : public CHHalfRLStereoSampleSplitter {
public:
    HRESULT SetInputType(const CMediaType &mt) override;
};

// The type of a row-interlaced frame seen as rows of pairs: width doubled,
// height halved, image size covering the whole pairs. Used for single and
// separate interlaced inputs; E_FAIL for a malformed video format block.
HRESULT MakeRowPairType(const CMediaType &mt, CMediaType *pPairs);
