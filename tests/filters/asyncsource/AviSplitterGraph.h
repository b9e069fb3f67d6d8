// Plays a source's byte stream through the platform's AVI splitter into a
// test sink: to the end, then again from a seek point.
#pragma once
#include <functional>
#include "../asfsource/TestSink.h"

struct AviSplitterRun {
    size_t framesToEnd = 0;      // frames of the whole clip
    size_t framesAfterSeek = 0;  // frames played from the seek point to the end
    long frameBytes = 0;         // length of the first frame
    bool connected = false;
    bool reachedEnd = false;
};

// source: a filter with one output pin offering IAsyncReader.
AviSplitterRun PlayThroughAviSplitter(IBaseFilter *source, IPin *sourcePin, LONGLONG seekTo);
