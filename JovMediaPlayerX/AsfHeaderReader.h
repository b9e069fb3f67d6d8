// Reads the content descriptors of an ASF file's header object, the attributes
// a Windows Media header answers by name, for run times whose reader does not
// answer them itself. Every length and count in the file is checked first.
#pragma once
#include <windows.h>
#include <wmsdkidl.h>

#include "platform/asfstream/AsfHeader.h"

#include <string>
#include <vector>

class CAsfHeaderReader {
public:
    // The largest header object read (a real one holds a few kilobytes).
    static constexpr ULONGLONG kMaxHeaderSize = 4 * 1024 * 1024;

    // S_OK when the file's header was read, S_FALSE when the file is no ASF
    // file, an error when it cannot be read, its header is malformed, or the
    // file ends before its content descriptors are whole. A file cut behind
    // them (a partly downloaded movie) keeps them.
    HRESULT ReadFile(const wchar_t *path);
    // The same over the start of a file in memory: the header object, or as
    // much of it as the file holds.
    HRESULT Parse(const BYTE *data, size_t size);

    // As IWMHeaderInfo::GetAttributeByName for the file's own attributes:
    // with a null value only the length is answered.
    HRESULT GetAttributeByName(const wchar_t *name, WMT_ATTR_DATATYPE *type, BYTE *value, WORD *length) const;

    size_t AttributeCount() const { return m_attributes.size(); }

private:
    HRESULT Fail(HRESULT hr);

    std::vector<AsfAttribute> m_attributes;
};
