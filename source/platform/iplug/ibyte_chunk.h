// A growable run of bytes for state and parameter serialisation. Numbers are stored little-endian.
// Appending answers the new size, or -1 when the chunk could not grow (it is then unchanged).
// Reading takes a position and answers the position after what it read, or -1 when the position is
// negative or the read would pass the end (nothing is copied then), so reads can be chained.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace iplug {

class IByteChunk {
public:
    IByteChunk() = default;

    int PutBytes(const void* pSrc, int nBytes);
    int GetBytes(void* pDest, int nBytes, int startPos) const;

    template <class T>
    requires std::is_arithmetic_v<T>
    int Put(const T* pVal) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, pVal, sizeof(T));
        if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
        return PutBytes(bytes, static_cast<int>(sizeof(T)));
    }

    template <class T>
    requires std::is_arithmetic_v<T>
    int Put(const T& val) { return Put(&val); }

    template <class T>
    requires std::is_arithmetic_v<T>
    int Get(T* pDest, int startPos) const {
        unsigned char bytes[sizeof(T)];
        const int next = GetBytes(bytes, static_cast<int>(sizeof(T)), startPos);
        if (next < 0) return -1;
        if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
        std::memcpy(pDest, bytes, sizeof(T));
        return next;
    }

    // A string as a signed 32-bit length followed by its bytes (no terminator).
    int PutStr(const char* str);
    // Reads a string written by PutStr; -1 (and str unchanged) for a negative length or a short chunk.
    int GetStr(std::string& str, int startPos) const;

    int Size() const { return static_cast<int>(mBytes.size()); }
    const std::uint8_t* GetData() const { return mBytes.data(); }
    std::uint8_t* GetData() { return mBytes.data(); }
    void Clear() { mBytes.clear(); }
    // Sets the size; new bytes are zero. Answers the new size, or -1 (unchanged) for a negative size
    // or when the chunk could not grow.
    int Resize(int newSize);

private:
    std::vector<std::uint8_t> mBytes;
};

} // namespace iplug
