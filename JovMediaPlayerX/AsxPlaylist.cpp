#include "JovMediaPlayerX/AsxPlaylist.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/WebRead.h"
#include "platform/axcontrol/AxDispatch.h"

namespace {

// MSXML's DOMDocument {2933BF90-7B36-11D2-B20E-00C04F983E60}.
constexpr CLSID kClsidDomDocument = {
    0x2933bf90, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
constexpr IID kIidXmlDomDocument = {
    0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
constexpr IID kIidXmlDomNode = {0x2933bf80, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

template <class T> struct Ref {
    T *p = nullptr;
    ~Ref()
    {
        if (p)
            p->Release();
    }
    T **operator&() { return &p; }
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

std::string NodeName(IXMLDOMNode *node)
{
    BSTR name = nullptr;
    if (FAILED(node->get_nodeName(&name)))
        return std::string();
    std::string text = AxBstrToString(name);
    SysFreeString(name);
    return text;
}

// A playlist is a few lines per entry: a body past this is not one.
constexpr ULONGLONG kMaxWebPlaylistBytes = 1024 * 1024;

// What MSXML loads for location: a file path as it is; a web playlist read
// here first, as bytes, because the document's own URL load cannot be
// stopped and holds its thread and connection for as long as a server stays
// silent or keeps sending.
HRESULT PlaylistSource(const char *location, DWORD webTimeoutMs, jov::WebReadStop *stop, VARIANT *source)
{
    VariantInit(source);
    BSTR text = AxStringToBstr(location);
    if (!text)
        return E_OUTOFMEMORY;
    if (!jov::IsWebLocation(text)) {
        source->vt = VT_BSTR;
        source->bstrVal = text;
        return S_OK;
    }
    std::vector<BYTE> body;
    HRESULT hr = jov::ReadWebBytes(text, webTimeoutMs, kMaxWebPlaylistBytes, &body, stop);
    SysFreeString(text);
    if (FAILED(hr))
        return hr;
    SAFEARRAY *bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(body.size()));
    if (!bytes)
        return E_OUTOFMEMORY;
    void *data = nullptr;
    if (FAILED(SafeArrayAccessData(bytes, &data))) {
        SafeArrayDestroy(bytes);
        return E_FAIL;
    }
    if (!body.empty())
        memcpy(data, body.data(), body.size());
    SafeArrayUnaccessData(bytes);
    source->vt = VT_ARRAY | VT_UI1;
    source->parray = bytes;
    return S_OK;
}

bool SameName(const std::string &a, const char *b) { return lstrcmpiA(a.c_str(), b) == 0; }

// A URL with a scheme, a drive path or a UNC path: the base applies only to
// relative entries, and prefixing these would make locations that do not exist.
bool IsAbsoluteLocation(const std::string &location)
{
    const size_t scheme = location.find("://");
    if (scheme != std::string::npos && scheme > 0 && location.find_first_of("/\\?#") > scheme)
        return true;
    if (location.size() >= 3 && isalpha(static_cast<unsigned char>(location[0])) && location[1] == ':' &&
        (location[2] == '\\' || location[2] == '/'))
        return true;
    return location.compare(0, 2, "\\\\") == 0;
}

// A REPEAT's COUNT read as atoi reads it: leading blanks, an optional sign,
// then the digits up to the first other character ("2x" is 2, no digits is 0).
// A value beyond the 32-bit range is clamped instead of wrapping.
int ParseRepeatCount(const std::string &text)
{
    size_t i = 0;
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = (std::min)(limit, value * 10 + (text[i] - '0'));
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

HRESULT FindChildElement(IXMLDOMNode *node, const char *name, IXMLDOMNode **child)
{
    if (!node || !child)
        return E_FAIL;
    *child = nullptr;
    Ref<IXMLDOMNodeList> list;
    long length = 0;
    if (FAILED(node->get_childNodes(&list)) || !list || FAILED(list->get_length(&length)))
        return E_FAIL;
    for (long i = 0; i < length; ++i) {
        IXMLDOMNode *item = nullptr;
        if (FAILED(list->get_item(i, &item)) || !item)
            return E_FAIL;
        if (SameName(NodeName(item), name)) {
            *child = item;
            return S_OK;
        }
        item->Release();
    }
    return E_FAIL;
}

std::string GetAttribute(IXMLDOMNode *node, const char *name)
{
    if (!node)
        return std::string();
    Ref<IXMLDOMNamedNodeMap> map;
    long length = 0;
    if (FAILED(node->get_attributes(&map)) || !map || FAILED(map->get_length(&length)))
        return std::string();
    for (long i = 0; i < length; ++i) {
        Ref<IXMLDOMNode> attr;
        if (FAILED(map->get_item(i, &attr)) || !attr)
            return std::string();
        if (!SameName(NodeName(attr.p), name))
            continue;
        VARIANT value, text;
        VariantInit(&value);
        VariantInit(&text);
        std::string out;
        if (SUCCEEDED(attr->get_nodeValue(&value)) && SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
            out = AxBstrToString(text.bstrVal);
        VariantClear(&value);
        VariantClear(&text);
        return out;
    }
    return std::string();
}

CAsxPlaylist::CAsxPlaylist() { Clear(); }

void CAsxPlaylist::Clear()
{
    m_repeatCount = 1;
    m_count = 0;
    m_current = 0;
    m_repeatIndex = 0;
    for (Entry &e : m_entries) {
        e.location.clear();
        e.repeat = 0;
    }
    // A base URL kept from an earlier playlist would prefix the next single file.
    m_baseUrl.clear();
}

bool CAsxPlaylist::AddEntry(const char *location, BYTE repeatFlag)
{
    if (m_count >= kMaxEntries)
        return false;
    m_entries[m_count].location = location ? location : "";
    m_entries[m_count].repeat = repeatFlag;
    ++m_count;
    return true;
}

void CAsxPlaylist::Next()
{
    if (m_current >= 0 && m_current < m_count) {
        ++m_current;
        if (m_current < m_count)
            return;
    }
    if (m_repeatIndex < INT_MAX)  // Next may be called past the end any number of times
        ++m_repeatIndex;
    if (m_repeatIndex >= 0 && m_repeatIndex < m_repeatCount)
        m_current = 0;
}

bool CAsxPlaylist::HasNetworkEntry() const
{
    // Entries as they will be opened: a relative entry under a network BASE is
    // a network location too.
    for (int i = 0; i < m_count; ++i)
        if (ResolvedLocation(i).find("://") != std::string::npos)
            return true;
    return false;
}

std::string CAsxPlaylist::ResolvedLocation(int index) const
{
    const std::string &location = m_entries[index].location;
    if (m_baseUrl.empty() || IsAbsoluteLocation(location))
        return location;
    // Already under the base only when the whole base starts the location: a
    // location that is merely a prefix of the base ("clip" under "clips/") is
    // still relative.
    const bool underBase = location.size() >= m_baseUrl.size() &&
                           _strnicmp(location.c_str(), m_baseUrl.c_str(), m_baseUrl.size()) == 0;
    return underBase ? location : m_baseUrl + location;
}

BSTR CAsxPlaylist::GetCurrentUrl() const
{
    if (IsPastEnd())
        return SysAllocString(L"");
    return AxStringToBstr(ResolvedLocation(m_current));
}

HRESULT CAsxPlaylist::Load(const char *location, DWORD webTimeoutMs, jov::WebReadStop *stop)
{
    Clear();
    if (!location || !*location)
        return E_FAIL;
    Ref<IXMLDOMDocument> doc;
    HRESULT hr = CoCreateInstance(kClsidDomDocument, nullptr, CLSCTX_INPROC_SERVER, kIidXmlDomDocument,
                                  reinterpret_cast<void **>(&doc));
    if (FAILED(hr))
        return hr;
    doc->put_async(VARIANT_FALSE);
    VARIANT source;
    hr = PlaylistSource(location, webTimeoutMs, stop, &source);
    if (FAILED(hr))
        return hr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    hr = doc->load(source, &ok);
    VariantClear(&source);
    if (FAILED(hr) || ok == VARIANT_FALSE)
        return E_FAIL;
    Ref<IXMLDOMParseError> error;
    long code = 0;
    if (FAILED(doc->get_parseError(&error)) || !error || FAILED(error->get_errorCode(&code)) || code != 0)
        return E_FAIL;
    Ref<IXMLDOMElement> root;
    if (FAILED(doc->get_documentElement(&root)) || !root)
        return E_FAIL;
    Ref<IXMLDOMNode> rootNode;
    if (FAILED(root->QueryInterface(kIidXmlDomNode, reinterpret_cast<void **>(&rootNode))))
        return E_FAIL;

    Ref<IXMLDOMNode> base;
    if (SUCCEEDED(FindChildElement(rootNode.p, "BASE", &base)) && base) {
        std::string href = GetAttribute(base.p, "HREF");
        if (!href.empty())
            m_baseUrl = href;
    } else {
        const std::string loc(location);
        size_t sep = loc.rfind('/');
        if (sep == std::string::npos)
            sep = loc.rfind('\\');
        if (sep != std::string::npos && sep != 0)
            m_baseUrl = loc.substr(0, sep + 1);
    }
    hr = ParseEntries(rootNode.p, false);
    if (FAILED(hr)) {
        // Nothing half-loaded: a playlist is taken whole or not at all.
        Clear();
        return hr;
    }
    return S_OK;
}

HRESULT CAsxPlaylist::ParseEntries(IXMLDOMNode *element, bool insideRepeat)
{
    Ref<IXMLDOMNodeList> list;
    long length = 0;
    if (FAILED(element->get_childNodes(&list)) || !list || FAILED(list->get_length(&length)))
        return E_FAIL;
    for (long i = 0; i < length; ++i) {
        Ref<IXMLDOMNode> child;
        if (FAILED(list->get_item(i, &child)) || !child)
            return E_FAIL;
        const std::string name = NodeName(child.p);
        if (SameName(name, "ENTRY")) {
            Ref<IXMLDOMNode> ref;
            if (FAILED(FindChildElement(child.p, "REF", &ref)) || !ref)
                continue;
            std::string href = GetAttribute(ref.p, "HREF");
            // Entries past the table's capacity are dropped; the first ones still play.
            if (!href.empty())
                AddEntry(href.c_str(), insideRepeat ? 1 : 0);
        } else if (SameName(name, "REPEAT") && !insideRepeat) {
            // One repeat count for the whole table: every REPEAT read sets it, so
            // the last one wins even when its count is 0 (missing or not a
            // number). A count of 0 still plays the table once, and its own
            // entries are left out.
            m_repeatCount = ParseRepeatCount(GetAttribute(child.p, "COUNT"));
            if (m_repeatCount == 0)
                continue;
            HRESULT hr = ParseEntries(child.p, true);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}
