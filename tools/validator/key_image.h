// A registry key as it stood: its values (names, types and bytes, in stored order) and its
// subkeys, read, put back byte for byte, and held in a file. Win32; the calling thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace validator {

struct KeyValue {
    std::wstring name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

struct Subkey;

// A key as it was: whether it existed, its values in stored order, its subkeys.
struct KeyImage {
    bool exists = false;
    std::vector<KeyValue> values;
    std::vector<Subkey> subkeys;
};

struct Subkey {
    std::wstring name;
    KeyImage image;
};

// parent\\name and everything under it; a key that does not exist gives an image that says so.
LONG readKeyImage(HKEY parent, const wchar_t* name, KeyImage& image);

// Deletes parent\\name with everything under it, then makes it again from the image (nothing,
// for an image of no key). Allocates nothing of its own: it may run with the other threads
// suspended.
LONG putKeyImage(HKEY parent, const wchar_t* name, const KeyImage& image);

// The image as the bytes of a file, and back; false for bytes that are not such a file whole.
std::string keyImageBytes(const KeyImage& image);
bool parseKeyImage(const std::string& bytes, KeyImage& image);

}  // namespace validator
