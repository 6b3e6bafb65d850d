// VST3 binary interface, base part: scalar types, result codes, 16-byte identifiers,
// the reference-counted root interface, the class factory and the byte stream.
//
// Plain C++ vtables (no virtual destructor, methods in their published order). The rest depends on
// the platform, as its hosts see the interface:
// - Linux x86_64: non-COM result codes, and identifiers whose four 32-bit words are each stored
//   highest byte first.
// - 64-bit Windows: the interface is COM-compatible. Result codes are the COM HRESULT values, and an
//   identifier is laid out as a GUID: the first word lowest byte first, the second word as two 16-bit
//   halves (the high half, then the low one), each lowest byte first, the third and fourth words
//   highest byte first. x64 has one calling convention, which GCC uses for every method there.
// Strings are UTF-16 on both (char16_t, of the size and representation of Windows' wchar_t).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vst3 {

// True where the binary interface is COM-compatible.
#if defined(_WIN32)
inline constexpr bool kComCompatible = true;
#else
inline constexpr bool kComCompatible = false;
#endif

// ---------------------------------------------------------------------------------------------
// Scalar types

using int8 = char; // identifier bytes are plain char
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TSize = int64;
using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using tchar = char16;
using CStringA = const char8*;
using CStringW = const char16*;
using FIDString = const char8*; // zero-terminated ASCII identifier (class ids, view types, attribute keys)
using UCoord = int32;

inline constexpr uint32 kMaxInt32u = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------------------------
// Result codes: the COM HRESULT values on Windows, the small non-COM set elsewhere.

namespace detail {
constexpr tresult hresult(std::uint32_t bits) {
    return static_cast<tresult>(bits);
}
} // namespace detail

inline constexpr tresult kNoInterface = kComCompatible ? detail::hresult(0x80004002u) : -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = kComCompatible ? detail::hresult(0x80070057u) : 2;
inline constexpr tresult kNotImplemented = kComCompatible ? detail::hresult(0x80004001u) : 3;
inline constexpr tresult kInternalError = kComCompatible ? detail::hresult(0x80004005u) : 4;
inline constexpr tresult kNotInitialized = kComCompatible ? detail::hresult(0x8000FFFFu) : 5;
inline constexpr tresult kOutOfMemory = kComCompatible ? detail::hresult(0x8007000Eu) : 6;

// ---------------------------------------------------------------------------------------------
// 16-byte identifiers

using TUID = char[16];

// An identifier held by value, so that it can be built at compile time and kept as a constant.
// It converts to the plain byte pointer that the interface methods take.
struct Uid {
    TUID bytes;

    constexpr operator const char*() const { return bytes; }
    constexpr const char* data() const { return bytes; }
};
static_assert(sizeof(Uid) == 16);

namespace detail {
// The shift of byte b (0..3, in memory order) of word w (0..3) of an identifier.
constexpr int tuidByteShift(bool com, int w, int b) {
    if (com && w == 0) return 8 * b;                            // lowest byte first
    if (com && w == 1) return b < 2 ? 16 + 8 * b : 8 * (b - 2); // high half, then low half, each LSB first
    return 24 - 8 * b;                                          // highest byte first
}
} // namespace detail

// Builds an identifier from its four 32-bit words, laid out in the platform's byte order.
constexpr Uid makeTuid(uint32 w1, uint32 w2, uint32 w3, uint32 w4, bool com = kComCompatible) {
    Uid uid{};
    const uint32 words[4] = {w1, w2, w3, w4};
    for (int w = 0; w < 4; ++w) {
        for (int b = 0; b < 4; ++b) {
            uid.bytes[w * 4 + b] = static_cast<char>((words[w] >> detail::tuidByteShift(com, w, b)) & 0xFFu);
        }
    }
    return uid;
}

// Reads word 0..3 back out of an identifier laid out in the platform's byte order.
constexpr uint32 tuidWord(const char* tuid, int index, bool com = kComCompatible) {
    uint32 value = 0;
    for (int b = 0; b < 4; ++b) {
        value |= static_cast<uint32>(static_cast<uint8>(tuid[index * 4 + b]))
                 << detail::tuidByteShift(com, index, b);
    }
    return value;
}

// True when both identifiers hold the same sixteen bytes; a null pointer equals nothing.
constexpr bool tuidEqual(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    for (int i = 0; i < 16; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

constexpr void copyTuid(char* dst, const char* src) {
    for (int i = 0; i < 16; ++i)
        dst[i] = src[i];
}

// The identifier as 32 upper-case hexadecimal digits, byte 0 first, plus a terminating zero.
constexpr std::array<char, 33> formatTuid(const char* tuid) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 33> text{};
    for (int i = 0; i < 16; ++i) {
        const auto byte = static_cast<uint8>(tuid[i]);
        text[static_cast<std::size_t>(2 * i)] = digits[byte >> 4];
        text[static_cast<std::size_t>(2 * i + 1)] = digits[byte & 0x0F];
    }
    text[32] = '\0';
    return text;
}

// A 32-bit word made of four characters, the first one in the highest byte ("Vorn" -> 0x566F726E).
constexpr uint32 fourCharWord(const char (&text)[5]) {
    return (static_cast<uint32>(static_cast<uint8>(text[0])) << 24) |
           (static_cast<uint32>(static_cast<uint8>(text[1])) << 16) |
           (static_cast<uint32>(static_cast<uint8>(text[2])) << 8) |
           static_cast<uint32>(static_cast<uint8>(text[3]));
}

// ---------------------------------------------------------------------------------------------
// Root interface

struct FUnknown {
    virtual tresult queryInterface(const TUID interfaceId, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

    static constexpr Uid iid = makeTuid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

// Initialisation of a created object with the host's context (IHostApplication).
struct IPluginBase : FUnknown {
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;

    static constexpr Uid iid = makeTuid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

// ---------------------------------------------------------------------------------------------
// Byte stream (state save and load)

struct IBStream : FUnknown {
    enum IStreamSeekMode : int32 {
        kIBSeekSet = 0,
        kIBSeekCur = 1,
        kIBSeekEnd = 2,
    };

    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;

    static constexpr Uid iid = makeTuid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

struct ISizeableStream : FUnknown {
    virtual tresult getStreamSize(int64& size) = 0;
    virtual tresult setStreamSize(int64 size) = 0;

    static constexpr Uid iid = makeTuid(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);
};

// ---------------------------------------------------------------------------------------------
// Class factory records

struct PFactoryInfo {
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4, // the class strings of the factory are UTF-16 (getClassInfoUnicode)
    };
    enum : int32 {
        kURLSize = 256,
        kEmailSize = 128,
        kNameSize = 64,
    };

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

struct PClassInfo {
    enum ClassCardinality : int32 {
        kManyInstances = 0x7FFFFFFF,
    };
    enum : int32 {
        kCategorySize = 32,
        kNameSize = 64,
    };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

struct PClassInfo2 {
    enum : int32 {
        kVendorSize = 64,
        kVersionSize = 64,
        kSubCategoriesSize = 128,
    };

    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize]; // '|'-separated, e.g. "Fx|EQ"
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

struct PClassInfoW {
    enum : int32 {
        kVendorSize = 64,
        kVersionSize = 64,
        kSubCategoriesSize = 128,
    };

    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char16 name[PClassInfo::kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdkVersion[kVersionSize];
};

// ---------------------------------------------------------------------------------------------
// Class factory interfaces

struct IPluginFactory : FUnknown {
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    virtual tresult createInstance(FIDString cid, FIDString interfaceId, void** obj) = 0;

    static constexpr Uid iid = makeTuid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

struct IPluginFactory2 : IPluginFactory {
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;

    static constexpr Uid iid = makeTuid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

struct IPluginFactory3 : IPluginFactory2 {
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;

    static constexpr Uid iid = makeTuid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
};

// ---------------------------------------------------------------------------------------------
// Module entry points of a VST3 module (all exported with C linkage):
//   Linux:   bool ModuleEntry(void* sharedLibraryHandle);  called once after dlopen
//            bool ModuleExit();                            called once before dlclose
//   Windows: bool InitDll();                               called once after LoadLibrary
//            bool ExitDll();                               called once before FreeLibrary
//   both:    IPluginFactory* GetPluginFactory();           the factory with one reference for the caller

using ModuleEntryFunc = bool (*)(void* sharedLibraryHandle);
using ModuleExitFunc = bool (*)();
using InitDllFunc = bool (*)();
using ExitDllFunc = bool (*)();
using GetFactoryProc = IPluginFactory* (*)();

inline constexpr char kModuleEntryName[] = "ModuleEntry";
inline constexpr char kModuleExitName[] = "ModuleExit";
inline constexpr char kInitDllName[] = "InitDll";
inline constexpr char kExitDllName[] = "ExitDll";
inline constexpr char kGetPluginFactoryName[] = "GetPluginFactory";

// ---------------------------------------------------------------------------------------------
// Layout of the records that cross the interface (the same on 64-bit Linux and Windows)

static_assert(sizeof(TUID) == 16);
static_assert(sizeof(char16) == 2);

static_assert(sizeof(PFactoryInfo) == 452);
static_assert(offsetof(PFactoryInfo, url) == 64);
static_assert(offsetof(PFactoryInfo, email) == 320);
static_assert(offsetof(PFactoryInfo, flags) == 448);

static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, cardinality) == 16);
static_assert(offsetof(PClassInfo, category) == 20);
static_assert(offsetof(PClassInfo, name) == 52);

static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, classFlags) == 116);
static_assert(offsetof(PClassInfo2, subCategories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248);
static_assert(offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdkVersion) == 376);

static_assert(sizeof(PClassInfoW) == 696);
static_assert(offsetof(PClassInfoW, name) == 52);
static_assert(offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, subCategories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, version) == 440);
static_assert(offsetof(PClassInfoW, sdkVersion) == 568);

// An interface object is exactly one vtable pointer.
static_assert(sizeof(FUnknown) == sizeof(void*));
static_assert(sizeof(IPluginFactory3) == sizeof(void*));

} // namespace vst3
