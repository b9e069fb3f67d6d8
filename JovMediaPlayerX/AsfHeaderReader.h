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
    // file, an error when it cannot be read or its header is malformed or cut.
    HRESULT ReadFile(const wchar_t *path);
    // The same over a header object in memory; fileSize is the length of the
    // whole file (checked against the size the header gives), 0 when unknown.
    HRESULT Parse(const BYTE *data, size_t size, ULONGLONG fileSize);

    // As IWMHeaderInfo::GetAttributeByName for the file's own attributes:
    // with a null value only the length is answered.
    HRESULT GetAttributeByName(const wchar_t *name, WMT_ATTR_DATATYPE *type, BYTE *value, WORD *length) const;

    size_t AttributeCount() const { return m_attributes.size(); }

private:
    std::vector<AsfAttribute> m_attributes;
};
