// Byte-stream recognition as DirectShow's file source does it, from the
// check-bytes entries in the registry.
#pragma once
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <cstddef>
#include "platform/dshowbase/streams.h"

// Byte-stream recognition as DirectShow's file source does it: the check-bytes
// entries under HKCR\Media Type\{MEDIATYPE_Stream}. True with MEDIATYPE_Stream
// and the registered sub type when one matches the stream.
bool DetectStreamSubtypeFromRegistry(IStream *stream, GUID *majorType, GUID *subType, LONGLONG baseOffset);
// One check-bytes value ("offset,cb,mask,val" groups) against the stream, all
// offsets counted from baseOffset. True only when every group matches.
bool MatchCheckBytes(IStream *stream, const char *pattern, LONGLONG baseOffset);
