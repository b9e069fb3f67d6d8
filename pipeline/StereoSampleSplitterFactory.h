// Creates the splitter for an input layout. The caller owns the result and
// deletes it through the virtual destructor; null for a layout it does not
// know (the caller then falls back to HRL) or when allocation fails.
#pragma once
#include "pipeline/BaseStereoSampleSplitter.h"

CBaseStereoSampleSplitter *CreateStereoSampleSplitter(REFGUID layout);
// By the control's Splitter index 0 to 12 (Separate and FrameSequential
// included).
CBaseStereoSampleSplitter *CreateStereoSampleSplitterByIndex(int index);
