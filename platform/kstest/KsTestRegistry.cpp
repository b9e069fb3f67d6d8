// In-memory registry behind IoOpenDeviceRegistryKey and the Zw key services:
// one tree per physical device object, names compared case-insensitively.
#include "platform/kstest/KsTestInternal.h"

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace kstest {
namespace {

// One stored value. The map that holds it is keyed by the lowercased name, and `name` keeps the
// case of the last write, which is what RegValueNames returns.
struct Value {
  ULONG type = REG_NONE;
  std::vector<unsigned char> data;
  std::string name;
};

// A node of a device's tree. Subkeys are owned through unique_ptr, so a Key* handed out by Walk or
// held in g_handles stays at the same address while the tree that owns it exists.
struct Key {
  std::map<std::string, std::unique_ptr<Key>> subkeys;
  std::map<std::string, Value> values;
};

// Guards every global below. All helpers in this namespace expect the caller to hold it already.
std::mutex g_registryMutex;
// One tree per physical device object. Root creates it on first use.
std::map<PDEVICE_OBJECT, std::unique_ptr<Key>> g_roots;
std::map<HANDLE, Key*> g_handles;
// Raised by 4 before each use, so the first handle is 0x1004 and no handle is zero.
uintptr_t g_nextHandle = 0x1000;

std::string Lower(std::string s) {
  // The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Keeps the low byte of each WCHAR, so only ASCII names come through intact. Length counts bytes,
// hence the division. A null string or buffer gives "", which Walk treats as the starting key
// itself.
std::string Narrow(PCUNICODE_STRING s) {
  std::string out;
  if (!s || !s->Buffer) return out;
  for (USHORT i = 0; i < s->Length / sizeof(WCHAR); ++i) out += static_cast<char>(s->Buffer[i]);
  return out;
}

// Any lookup on an unseen device object creates an empty tree for it, reads included.
Key* Root(PDEVICE_OBJECT pdo) {
  auto& root = g_roots[pdo];
  if (!root) root = std::make_unique<Key>();
  return root.get();
}

// Walks (and with create, makes) a backslash-separated path below key.
Key* Walk(Key* key, const std::string& path, bool create) {
  // Empty segments are skipped, so leading, trailing or doubled backslashes are harmless and ""
  // returns key unchanged. For example, "Settings\\Cam" visits "settings" and then "cam".
  size_t start = 0;
  while (key && start < path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    std::string part = Lower(path.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    auto it = key->subkeys.find(part);
    if (it == key->subkeys.end()) {
      if (!create) return nullptr;
      it = key->subkeys.emplace(part, std::make_unique<Key>()).first;
    }
    key = it->second.get();
  }
  return key;
}

HANDLE NewHandle(Key* key) {
  HANDLE h = reinterpret_cast<HANDLE>(g_nextHandle += 4);
  g_handles[h] = key;
  return h;
}

Key* FromHandle(HANDLE h) {
  auto it = g_handles.find(h);
  return it == g_handles.end() ? nullptr : it->second;
}

}  // namespace

bool RegGetDword(PDEVICE_OBJECT pdo, const char* path, const char* name, ULONG* value) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  Key* key = Walk(Root(pdo), path, false);
  if (!key) return false;
  auto it = key->values.find(Lower(name));
  // Only a REG_DWORD value of exactly 4 bytes counts. Anything else, including a REG_BINARY of 4
  // bytes, reports false.
  if (it == key->values.end() || it->second.type != REG_DWORD || it->second.data.size() != 4) return false;
  std::memcpy(value, it->second.data.data(), 4);
  return true;
}

void RegSetBinary(PDEVICE_OBJECT pdo, const char* path, const char* name, const void* data, ULONG size) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  // Missing keys along the path are created.
  Key* key = Walk(Root(pdo), path, true);
  Value& v = key->values[Lower(name)];
  v.type = REG_BINARY;
  v.name = name;
  v.data.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
}

void RegSetDword(PDEVICE_OBJECT pdo, const char* path, const char* name, ULONG value) {
  // Stores the bytes as REG_BINARY, then retypes them under a second acquisition of the lock. The
  // path already exists at that point because RegSetBinary created it.
  RegSetBinary(pdo, path, name, &value, 4);
  std::lock_guard<std::mutex> lock(g_registryMutex);
  Walk(Root(pdo), path, false)->values[Lower(name)].type = REG_DWORD;
}

bool RegDeleteValue(PDEVICE_OBJECT pdo, const char* path, const char* name) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  Key* key = Walk(Root(pdo), path, false);
  return key && key->values.erase(Lower(name)) != 0;
}

// Names come back in lowercased-key order, each with its stored case.
std::vector<std::string> RegValueNames(PDEVICE_OBJECT pdo, const char* path) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  std::vector<std::string> names;
  if (Key* key = Walk(Root(pdo), path, false))
    for (const auto& v : key->values) names.push_back(v.second.name);
  return names;
}

void RegForget(PDEVICE_OBJECT pdo) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  g_roots.erase(pdo);
}

// Counts handles from IoOpenDeviceRegistryKey, ZwCreateKey and ZwOpenKey that ZwClose has not yet
// taken back.
int OpenRegistryHandles() {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  return static_cast<int>(g_handles.size());
}

void ResetRegistry() {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  g_roots.clear();
  g_handles.clear();
}

}  // namespace kstest

using namespace kstest;

extern "C" {

// Only the driver key type is served. Each call returns a fresh handle to the device's root, which
// must be closed with ZwClose.
NTSTATUS NTAPI IoOpenDeviceRegistryKey(PDEVICE_OBJECT pdo, ULONG keyType, ACCESS_MASK, PHANDLE handle) {
  RequirePassive("IoOpenDeviceRegistryKey");
  if (!pdo || keyType != PLUGPLAY_REGKEY_DRIVER) return STATUS_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_registryMutex);
  *handle = NewHandle(Root(pdo));
  return STATUS_SUCCESS;
}

// ObjectName is resolved below the key behind RootDirectory, which must be a handle issued here.
// The first Walk only tests existence, so the disposition reflects the state before any key is
// created.
static NTSTATUS OpenOrCreate(PHANDLE handle, POBJECT_ATTRIBUTES attributes, bool create, PULONG disposition) {
  RequirePassive(create ? "ZwCreateKey" : "ZwOpenKey");
  std::lock_guard<std::mutex> lock(g_registryMutex);
  Key* parent = FromHandle(attributes->RootDirectory);
  if (!parent) return STATUS_INVALID_HANDLE;
  std::string path = Narrow(attributes->ObjectName);
  Key* existing = Walk(parent, path, false);
  if (!existing && !create) return STATUS_OBJECT_NAME_NOT_FOUND;
  if (disposition) *disposition = existing ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *handle = NewHandle(existing ? existing : Walk(parent, path, true));
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI ZwCreateKey(PHANDLE handle, ACCESS_MASK, POBJECT_ATTRIBUTES attributes, ULONG, PUNICODE_STRING, ULONG,
                           PULONG disposition) {
  return OpenOrCreate(handle, attributes, true, disposition);
}

NTSTATUS NTAPI ZwOpenKey(PHANDLE handle, ACCESS_MASK, POBJECT_ATTRIBUTES attributes) {
  return OpenOrCreate(handle, attributes, false, nullptr);
}

NTSTATUS NTAPI ZwSetValueKey(HANDLE handle, PUNICODE_STRING name, ULONG, ULONG type, PVOID data, ULONG size) {
  RequirePassive("ZwSetValueKey");
  std::lock_guard<std::mutex> lock(g_registryMutex);
  Key* key = FromHandle(handle);
  if (!key) return STATUS_INVALID_HANDLE;
  std::string n = Narrow(name);
  // A later write under a name differing only in case replaces the value and takes on the new
  // name's case.
  Value& v = key->values[Lower(n)];
  v.type = type;
  v.name = n;
  v.data.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI ZwQueryValueKey(HANDLE handle, PUNICODE_STRING name, KEY_VALUE_INFORMATION_CLASS infoClass, PVOID buffer,
                               ULONG length, PULONG resultLength) {
  RequirePassive("ZwQueryValueKey");
  std::lock_guard<std::mutex> lock(g_registryMutex);
  Key* key = FromHandle(handle);
  if (!key) return STATUS_INVALID_HANDLE;
  if (infoClass != KeyValuePartialInformation) return STATUS_INVALID_PARAMETER;
  auto it = key->values.find(Lower(Narrow(name)));
  if (it == key->values.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
  // For a 4-byte DWORD, needed is FIELD_OFFSET(Data) + 4.
  ULONG needed = FIELD_OFFSET(KEY_VALUE_PARTIAL_INFORMATION, Data) + static_cast<ULONG>(it->second.data.size());
  *resultLength = needed;
  // A buffer too small for the fixed header gets back only resultLength.
  if (length < FIELD_OFFSET(KEY_VALUE_PARTIAL_INFORMATION, Data)) return STATUS_BUFFER_TOO_SMALL;
  auto* info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
  info->TitleIndex = 0;
  info->Type = it->second.type;
  info->DataLength = static_cast<ULONG>(it->second.data.size());
  // When the header fits but the data does not, Type and DataLength are already filled in, so the
  // caller can size a second call.
  if (length < needed) return STATUS_BUFFER_OVERFLOW;
  std::memcpy(info->Data, it->second.data.data(), it->second.data.size());
  return STATUS_SUCCESS;
}

NTSTATUS NTAPI ZwDeleteValueKey(HANDLE handle, PUNICODE_STRING name) {
  std::lock_guard<std::mutex> lock(g_registryMutex);
  Key* key = FromHandle(handle);
  if (!key) return STATUS_INVALID_HANDLE;
  return key->values.erase(Lower(Narrow(name))) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS NTAPI ZwClose(HANDLE handle) {
  bool known;
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    // The lock is released before Violation runs. Closing an unknown or already closed handle is
    // reported.
    known = g_handles.erase(handle) != 0;
  }
  if (known) return STATUS_SUCCESS;
  Violation("ZwClose of a handle that is not open");
  return STATUS_INVALID_HANDLE;
}

}  // extern "C"
