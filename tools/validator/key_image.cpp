/*
 * Copies a registry key with its values and subkeys into memory, puts such a copy back, and turns
 * it into bytes and back again. readKeyImage fills a KeyImage recursively; putKeyImage deletes the
 * present key and then writes the image in its place. keyImageBytes and parseKeyImage are the two
 * directions of one byte format, so a change to putKey needs the same change in ImageReader.
 * Registry functions return a Win32 error code, with ERROR_SUCCESS also standing for a key that
 * does not exist.
 */
#include "key_image.h"

#include <cstdint>
#include <cstring>

namespace validator {

namespace {

// The array has no closing NUL, so its length must come from sizeof.
const char kMagic[8] = {'M', 'V', 'E', 'Q', 'K', 'E', 'Y', '1'};

// The values' bytes through ntdll: RegEnumValueW and RegSetValueExW add a NUL to a string
// value that lacks one, and the key is to come back byte for byte.
struct CountedName {
    // Both lengths count bytes, not characters, and the layout must match what ntdll expects.
    USHORT length, maximumLength;
    const wchar_t* buffer;
};
// dataOffset counts from the start of this structure. The name runs on past its one declared
// element for nameLength bytes, with no NUL.
struct FullValueInformation {
    ULONG titleIndex, type, dataOffset, dataLength, nameLength;
    wchar_t name[1];
};
using EnumerateValue = LONG(NTAPI*)(HANDLE, ULONG, int, void*, ULONG, ULONG*);
using SetValue = LONG(NTAPI*)(HANDLE, CountedName*, ULONG, ULONG, const void*, ULONG);
using StatusToError = ULONG(NTAPI*)(LONG);
const int kFullInformation = 1;          // KeyValueFullInformation
const LONG kNoMoreEntries = 0x8000001A;  // STATUS_NO_MORE_ENTRIES

// ntdll.dll is mapped into every Windows process, so a module handle is enough and nothing has to
// be loaded or freed.
template <typename Function>
Function ntdll(const char* name)
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
}

// Looked up before main: putKeyImage may run while other threads are suspended, and the
// first use of a local static takes a lock.
const auto enumerate = ntdll<EnumerateValue>("NtEnumerateValueKey");
const auto set = ntdll<SetValue>("NtSetValueKey");
const auto toError = ntdll<StatusToError>("RtlNtStatusToDosError");

LONG readValues(HKEY key, std::vector<KeyValue>& values)
{
    // Elements of ULONG keep the buffer aligned for the structure read from it; 1024 of them make
    // 4096 bytes.
    std::vector<ULONG> buffer(1024);
    for (ULONG index = 0;;) {
        ULONG size = 0;
        const LONG status = enumerate(key, index, kFullInformation, buffer.data(),
                                      static_cast<ULONG>(buffer.size() * sizeof(ULONG)), &size);
        // This status is negative as a LONG, so it must be tested before the general error checks.
        if (status == kNoMoreEntries) return ERROR_SUCCESS;
        if (status < 0 && size > buffer.size() * sizeof(ULONG)) {
            // The index stays put, so the same value is read again with enough room. A size of
            // 5001 gives 1251 elements, or 5004 bytes.
            buffer.resize(size / sizeof(ULONG) + 1);
            continue;
        }
        if (status < 0) return static_cast<LONG>(toError(status));
        const auto* info = reinterpret_cast<const FullValueInformation*>(buffer.data());
        const auto* data = reinterpret_cast<const BYTE*>(buffer.data()) + info->dataOffset;
        values.push_back(KeyValue{std::wstring(info->name, info->nameLength / sizeof(wchar_t)),
                                  info->type, std::vector<BYTE>(data, data + info->dataLength)});
        ++index;
    }
}

LONG writeValue(HKEY key, const KeyValue& value)
{
    // A name of 5 characters has length 10; the closing NUL is not counted.
    CountedName name{static_cast<USHORT>(value.name.size() * sizeof(wchar_t)),
                     static_cast<USHORT>(value.name.size() * sizeof(wchar_t)), value.name.c_str()};
    const LONG status =
        set(key, &name, 0, value.type, value.data.data(), static_cast<ULONG>(value.data.size()));
    return status < 0 ? static_cast<LONG>(toError(status)) : ERROR_SUCCESS;
}

// A key that a test left unreadable (an empty DACL) gets a DACL granting everyone all
// access, so that it can be deleted; it is made again from the image.
void grantAccess(HKEY parent, const wchar_t* name)
{
    HKEY key;
    // A key's owner may change its DACL even when the DACL grants nothing. If this open fails too,
    // the second open in deleteTree reports the error.
    if (RegOpenKeyExW(parent, name, 0, WRITE_DAC, &key) != ERROR_SUCCESS) return;
    SECURITY_DESCRIPTOR open;
    InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
    // A DACL that is present but null grants all access, whereas an empty one grants none.
    SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &open);
    RegCloseKey(key);
}

// Deletes a key and everything under it. No allocation of its own: it runs with the other
// threads suspended.
LONG deleteTree(HKEY parent, const wchar_t* name)
{
    HKEY key;
    const REGSAM access = KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | DELETE;
    LONG result = RegOpenKeyExW(parent, name, 0, access, &key);
    if (result == ERROR_ACCESS_DENIED) {
        grantAccess(parent, name);
        result = RegOpenKeyExW(parent, name, 0, access, &key);
    }
    // A key that is already absent counts as deleted, so putKeyImage also works where there was
    // none.
    if (result == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS) return result;
    for (;;) {
        // A key name has at most 255 characters, so a fixed buffer with room for the NUL is
        // enough.
        wchar_t child[256];
        DWORD size = 256;
        // Index 0 is asked for each time, because deleting a child moves the others down; a rising
        // index would skip some.
        if (RegEnumKeyExW(key, 0, child, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        result = deleteTree(key, child);
        // Without this break a child that cannot be deleted would come back at index 0 forever.
        if (result != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    // RegDeleteKeyW refuses a key that still has subkeys, so the children have to go first.
    return result == ERROR_SUCCESS ? RegDeleteKeyW(parent, name) : result;
}

LONG writeKey(HKEY parent, const wchar_t* name, const KeyImage& image)
{
    // An image of an absent key writes nothing, which leaves the key absent after putKeyImage has
    // deleted it.
    if (!image.exists) return ERROR_SUCCESS;
    HKEY key;
    LONG result = RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return result;
    // After the first error the remaining writes are skipped, but the handle is still closed
    // below.
    for (const KeyValue& v : image.values)
        if (result == ERROR_SUCCESS) result = writeValue(key, v);
    for (const Subkey& s : image.subkeys)
        if (result == ERROR_SUCCESS) result = writeKey(key, s.name.c_str(), s.image);
    RegCloseKey(key);
    return result;
}

// The file: the magic, then each key as a flag, its values (name, type, data) and
// its subkeys (name, key), every count and length a little-endian uint32.
void putNumber(std::string& out, uint32_t n)
{
    // The lowest byte goes first: 0x0102 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i));
}

void putName(std::string& out, const std::wstring& name)
{
    // The count is in characters while the text takes two bytes for each, so a name of 3 fills 4 +
    // 6 = 10 bytes.
    putNumber(out, static_cast<uint32_t>(name.size()));
    out.append(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(wchar_t));
}

void putKey(std::string& out, const KeyImage& image)
{
    out += image.exists ? '\1' : '\0';
    putNumber(out, static_cast<uint32_t>(image.values.size()));
    for (const KeyValue& v : image.values) {
        putName(out, v.name);
        putNumber(out, v.type);
        putNumber(out, static_cast<uint32_t>(v.data.size()));
        out.append(reinterpret_cast<const char*>(v.data.data()), v.data.size());
    }
    putNumber(out, static_cast<uint32_t>(image.subkeys.size()));
    for (const Subkey& s : image.subkeys) {
        putName(out, s.name);
        putKey(out, s.image);
    }
}

// Walks the bytes once from front to back, checking each length against what is left. It holds a
// reference, so the string must outlive it. A false result can leave the image partly filled.
class ImageReader {
public:
    explicit ImageReader(const std::string& bytes) : bytes(bytes) {}

    bool key(KeyImage& image, int depth = 0)
    {
        uint32_t count = 0, flag = 0;
        // The depth limit bounds the recursion that nested input can cause. The flag is one byte
        // read into a zeroed little-endian number, so values other than 0 and 1 are refused.
        if (depth > 32 || !take(&flag, 1) || flag > 1 || !number(count)) return false;
        image.exists = flag == 1;
        for (uint32_t i = 0; i < count; ++i) {
            KeyValue v;
            uint32_t type = 0, size = 0;
            // The size is checked before the resize, so a false length cannot ask for gigabytes.
            if (!name(v.name) || !number(type) || !number(size) || size > left()) return false;
            v.type = type;
            v.data.resize(size);
            take(v.data.data(), size);
            image.values.push_back(std::move(v));
        }
        if (!number(count)) return false;
        for (uint32_t i = 0; i < count; ++i) {
            image.subkeys.emplace_back();
            if (!name(image.subkeys.back().name) || !key(image.subkeys.back().image, depth + 1))
                return false;
        }
        return true;
    }
    bool atEnd() const { return at == bytes.size(); }

private:
    const std::string& bytes;
    size_t at = 0;

    size_t left() const { return bytes.size() - at; }
    bool take(void* to, size_t size)
    {
        // Comparing with the remainder avoids at + size, which could overflow.
        if (size > left()) return false;
        if (size) std::memcpy(to, bytes.data() + at, size);
        at += size;
        return true;
    }
    bool number(uint32_t& n)
    {
        unsigned char b[4];
        if (!take(b, 4)) return false;
        // The top byte is widened to unsigned before its shift, since 0x80 << 24 does not fit an
        // int.
        n = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        return true;
    }
    bool name(std::wstring& text)
    {
        uint32_t size = 0;
        // Dividing what is left avoids multiplying size, which could overflow where size_t has 32
        // bits.
        if (!number(size) || size > left() / sizeof(wchar_t)) return false;
        text.resize(size);
        return take(&text[0], size * sizeof(wchar_t));
    }
};

}  // namespace

LONG readKeyImage(HKEY parent, const wchar_t* name, KeyImage& image)
{
    HKEY key;
    LONG result = RegOpenKeyExW(parent, name, 0, KEY_READ, &key);
    // Cleared whatever the open returned, so an old image does not survive a failure.
    image = KeyImage{};
    if (result == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS) return result;
    image.exists = true;
    DWORD subkeys = 0, longestSubkey = 0;
    result = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_SUCCESS) result = readValues(key, image.values);
    // The reported length leaves out the closing NUL, so the buffer has to be larger than that.
    std::vector<wchar_t> text(longestSubkey + 2);
    for (DWORD i = 0; result == ERROR_SUCCESS && i < subkeys; ++i) {
        DWORD nameSize = static_cast<DWORD>(text.size());
        result = RegEnumKeyExW(key, i, text.data(), &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (result != ERROR_SUCCESS) break;
        image.subkeys.push_back(Subkey{std::wstring(text.data(), nameSize), {}});
        // The child is filled in place; the recursion adds to the child's own list, so this
        // reference stays valid.
        result = readKeyImage(key, image.subkeys.back().name.c_str(), image.subkeys.back().image);
    }
    RegCloseKey(key);
    return result;
}

LONG putKeyImage(HKEY parent, const wchar_t* name, const KeyImage& image)
{
    // Deleting first removes values and subkeys that the image does not hold. If it fails, nothing
    // is written.
    const LONG deleted = deleteTree(parent, name);
    return deleted == ERROR_SUCCESS ? writeKey(parent, name, image) : deleted;
}

std::string keyImageBytes(const KeyImage& image)
{
    std::string bytes(kMagic, sizeof kMagic);
    putKey(bytes, image);
    return bytes;
}

bool parseKeyImage(const std::string& bytes, KeyImage& image)
{
    // Input shorter than the magic compares unequal as well, which keeps the substr below in
    // range.
    if (bytes.compare(0, sizeof kMagic, std::string(kMagic, sizeof kMagic)) != 0) return false;
    const std::string body = bytes.substr(sizeof kMagic);
    ImageReader reader(body);
    // Bytes left over after the root key make the input invalid.
    return reader.key(image) && reader.atEnd();
}

}  // namespace validator
