// The element tree of a Windows Media profile's PRX text: elements with their
// attributes (names compared without regard to case) and children; text
// content, comments, processing instructions and declarations are skipped.
// Malformed text (an unclosed or crossed element, a quote left open) is
// refused; depth and element count are bounded.
#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include <vector>

struct PrxElement {
    std::wstring name;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::vector<std::unique_ptr<PrxElement>> children;

    // The attribute's value, or null when absent.
    const std::wstring *Attribute(const wchar_t *name) const;
    // The first child of that name, or null.
    const PrxElement *Child(const wchar_t *name) const;
};

class CPrxDocument {
public:
    static constexpr int kMaxDepth = 32;
    static constexpr size_t kMaxElements = 4096;

    // S_OK with the root element, or HRESULT_FROM_WIN32(ERROR_INVALID_DATA).
    HRESULT Parse(const wchar_t *text);
    const PrxElement *Root() const { return m_root.get(); }

private:
    std::unique_ptr<PrxElement> m_root;
};

// Numbers as PRX writes them: decimal, or hexadecimal after "0x".
bool PrxNumber(const std::wstring *text, ULONGLONG *value);
// "{XXXXXXXX-...}" into a GUID.
bool PrxGuid(const std::wstring *text, GUID *value);
