#include "filters/asyncsource/OrvAsyncStream.h"

bool COrvAsyncStream::ReadMediaTypeFromContent(CMediaType *) { return false; }

void COrvAsyncStream::DetectMediaType()
{
    CMediaType mt;
    if (!ReadMediaTypeFromContent(&mt)) {
        // A byte stream of unknown kind: the null subtype lets any parser try it.
        mt.SetType(&MEDIATYPE_Stream);
        mt.SetSubtype(&MEDIASUBTYPE_NULL);
    }
    m_mtLoad.SetType(mt.Type());
    m_mtLoad.SetSubtype(mt.Subtype());
}
