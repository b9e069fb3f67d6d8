// Writes an INFO list (text values such as "SPLT", the stereo layout) into a
// closed AVI file, where CAviInfoReader finds it: in place of a JUNK chunk of
// the first RIFF form that has room, otherwise at the end of a file that holds
// one RIFF form (zero padding behind it is dropped). The capture graph needs it when the platform's AVI mux
// does not take the values through IPersistMediaPropertyBag.
#pragma once
#include <windows.h>
#include <strmif.h>

#include <string>
#include <utility>
#include <vector>

class CAviInfoWriter {
public:
    using Values = std::vector<std::pair<std::string, std::string>>;  // fourcc, text

    // The "INFO/xxxx" text values of a media property bag, in its order.
    static HRESULT ValuesFromBag(IMediaPropertyBag *bag, Values *values);
    // The LIST INFO chunk (header included) for the values.
    static HRESULT BuildList(const Values &values, std::vector<BYTE> *list);
    // Places the list into the file. S_OK when written; S_FALSE with no
    // values; an error, with the file unchanged, when it is no AVI file, its
    // chunks are malformed, or it holds more than one RIFF form and no JUNK
    // chunk has room.
    static HRESULT WriteValues(const wchar_t *path, const Values &values);
};
