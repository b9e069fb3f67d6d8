/*
 * Parses PRX profile text into a tree of PrxElement nodes in one pass over wide characters. A
 * stack of open elements is kept, and the innermost one receives each new child. Only element
 * names and quoted attribute values are kept; text between tags is stepped over. PrxNumber and
 * PrxGuid turn attribute strings into numbers and GUIDs for callers reading the tree.
 */
#include "platform/wmwriter/PrxDocument.h"

#include <objbase.h>
#include <cwctype>

namespace {

const HRESULT kMalformed = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

bool IsNameChar(wchar_t c) { return iswalnum(c) || c == L'_' || c == L'-' || c == L':' || c == L'.'; }

bool SameName(const std::wstring &a, const wchar_t *b) { return _wcsicmp(a.c_str(), b) == 0; }

void SkipSpace(const wchar_t *&p)
{
    while (*p && iswspace(*p))
        ++p;
}

// Skips from "<?", "<!--" or "<!" to the matching end; false when it never ends.
bool SkipSpecial(const wchar_t *&p)
{
    // After "<?", the first '>' must follow a '?'. A "<!" declaration ends at the first '>', so
    // "<!DOCTYPE x>" is skipped whole.
    const wchar_t *end = nullptr;
    if (wcsncmp(p, L"<!--", 4) == 0) {
        end = wcsstr(p + 4, L"-->");
        if (!end)
            return false;
        p = end + 3;
        return true;
    }
    const wchar_t close = p[1] == L'?' ? L'?' : 0;
    end = wcschr(p + 2, L'>');
    if (!end || (close && end[-1] != L'?'))
        return false;
    p = end + 1;
    return true;
}

}  // namespace

const std::wstring *PrxElement::Attribute(const wchar_t *n) const
{
    for (const auto &a : attributes)
        if (SameName(a.first, n))
            return &a.second;
    return nullptr;
}

const PrxElement *PrxElement::Child(const wchar_t *n) const
{
    for (const auto &c : children)
        if (SameName(c->name, n))
            return c.get();
    return nullptr;
}

HRESULT CPrxDocument::Parse(const wchar_t *text)
{
    // Any tree from an earlier call is dropped first.
    m_root.reset();
    if (!text)
        return E_POINTER;
    // The stack holds raw pointers into the tree. Each element lives on the heap under a
    // unique_ptr, so moving it into its parent's vector leaves those pointers valid.
    std::vector<PrxElement *> open;
    size_t count = 0;
    const wchar_t *p = text;
    // A byte-order mark left in the text by a file read as UTF-16.
    if (*p == 0xFEFF)
        ++p;
    while (*p) {
        if (*p != L'<') {
            ++p;  // text content carries nothing a profile needs
            continue;
        }
        if (p[1] == L'?' || p[1] == L'!') {
            if (!SkipSpecial(p))
                return kMalformed;
            continue;
        }
        if (p[1] == L'/') {
            p += 2;
            const wchar_t *start = p;
            while (IsNameChar(*p))
                ++p;
            const std::wstring name(start, p);
            SkipSpace(p);
            // The closing name must match the innermost open element, ignoring case, so crossed
            // elements such as <a><b></a> are refused.
            if (*p != L'>' || open.empty() || !SameName(open.back()->name, name.c_str()))
                return kMalformed;
            ++p;
            open.pop_back();
            continue;
        }
        ++p;
        const wchar_t *start = p;
        while (IsNameChar(*p))
            ++p;
        // count is raised before the test, so the 4097th element is refused. An element with 32
        // open ancestors is refused too, which caps nesting at 32 levels.
        if (p == start || ++count > kMaxElements || open.size() >= static_cast<size_t>(kMaxDepth))
            return kMalformed;
        auto element = std::make_unique<PrxElement>();
        element->name.assign(start, p);
        bool selfClosing = false;
        for (;;) {
            SkipSpace(p);
            if (*p == L'/' && p[1] == L'>') {
                selfClosing = true;
                p += 2;
                break;
            }
            if (*p == L'>') {
                ++p;
                break;
            }
            const wchar_t *an = p;
            while (IsNameChar(*p))
                ++p;
            if (p == an)
                return kMalformed;
            std::wstring attrName(an, p);
            SkipSpace(p);
            if (*p != L'=')
                return kMalformed;
            ++p;
            SkipSpace(p);
            const wchar_t quote = *p;
            if (quote != L'"' && quote != L'\'')
                return kMalformed;
            const wchar_t *value = ++p;
            while (*p && *p != quote)
                ++p;
            if (!*p)
                return kMalformed;
            // The value is kept exactly as written between the quotes, with entities not decoded.
            // A repeated attribute name is stored twice, and Attribute returns the first one.
            element->attributes.emplace_back(std::move(attrName), std::wstring(value, p));
            ++p;
        }
        PrxElement *raw = element.get();
        if (open.empty()) {
            if (m_root)
                return kMalformed;  // a second root
            m_root = std::move(element);
        } else {
            open.back()->children.push_back(std::move(element));
        }
        if (!selfClosing)
            open.push_back(raw);
    }
    // Refused when elements are still open or the text held no element at all.
    if (!open.empty() || !m_root) {
        m_root.reset();
        return kMalformed;
    }
    return S_OK;
}

bool PrxNumber(const std::wstring *text, ULONGLONG *value)
{
    if (!text || text->empty())
        return false;
    const wchar_t *s = text->c_str();
    int base = 10;
    // A bare "0x" is refused by the check below; signs, spaces and letters past f are refused in
    // the loop.
    if (s[0] == L'0' && (s[1] == L'x' || s[1] == L'X')) {
        base = 16;
        s += 2;
    }
    if (!*s)
        return false;
    ULONGLONG v = 0;
    for (; *s; ++s) {
        int d;
        // ASCII digits only: other scripts' digits are no PRX number.
        if (*s >= L'0' && *s <= L'9')
            d = *s - L'0';
        else if (base == 16 && *s >= L'a' && *s <= L'f')
            d = *s - L'a' + 10;
        else if (base == 16 && *s >= L'A' && *s <= L'F')
            d = *s - L'A' + 10;
        else
            return false;
        // Refuses before v * base + d could pass 2^64 - 1.
        if (v > (~0ULL - d) / base)
            return false;
        v = v * base + d;
    }
    *value = v;
    return true;
}

bool PrxGuid(const std::wstring *text, GUID *value)
{
    // 38 characters is the length of the braced form, 36 plus two braces, and is checked before
    // CLSIDFromString parses the text.
    if (!text || text->size() != 38)
        return false;
    return SUCCEEDED(CLSIDFromString(const_cast<LPOLESTR>(text->c_str()), value));
}
