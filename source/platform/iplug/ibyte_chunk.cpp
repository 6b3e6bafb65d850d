/*
 * Implements the append and positioned-read primitives that the templated Put/Get and the string
 * helpers build on. Sizes are checked in 64-bit arithmetic so an int sum cannot wrap, and
 * allocation failures become -1 instead of escaping.
 */
#include "platform/iplug/ibyte_chunk.h"

#include <climits>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace iplug {

int IByteChunk::PutBytes(const void* pSrc, int nBytes) {
    // A null source is accepted only for zero bytes.
    if (nBytes < 0 || (nBytes > 0 && !pSrc)) return -1;
    const std::int64_t newSize = static_cast<std::int64_t>(mBytes.size()) + nBytes;
    // Example: 100 bytes held plus 20 gives 120, the answer; a total past INT_MAX is refused
    // because Size() returns int.
    if (newSize > INT_MAX) return -1;
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(pSrc);
        mBytes.insert(mBytes.end(), bytes, bytes + nBytes);
    } catch (const std::bad_alloc&) {
        return -1;
    } catch (const std::length_error&) {
        return -1;
    }
    return static_cast<int>(newSize);
}

int IByteChunk::GetBytes(void* pDest, int nBytes, int startPos) const {
    if (startPos < 0 || nBytes < 0) return -1;
    const std::int64_t end = static_cast<std::int64_t>(startPos) + nBytes;
    if (end > static_cast<std::int64_t>(mBytes.size())) return -1;
    // Skipping the copy for zero bytes lets pDest be null then. With size 10 and startPos 8,
    // nBytes 2 answers 10 and nBytes 3 answers -1.
    if (nBytes > 0) std::memcpy(pDest, mBytes.data() + startPos, static_cast<std::size_t>(nBytes));
    return static_cast<int>(end);
}

int IByteChunk::PutStr(const char* str) {
    const std::size_t length = str ? std::strlen(str) : 0;
    if (length > static_cast<std::size_t>(INT_MAX) - sizeof(std::int32_t)) return -1;
    const auto n = static_cast<std::int32_t>(length);
    const int oldSize = Size();
    if (Put(&n) < 0) return -1;
    const int result = PutBytes(str, n);
    // Removes the length prefix already appended, so a failed string leaves no partial record.
    if (result < 0) mBytes.resize(static_cast<std::size_t>(oldSize)); // shrinking never throws
    return result;
}

int IByteChunk::GetStr(std::string& str, int startPos) const {
    std::int32_t n = 0;
    const int pos = Get(&n, startPos);
    if (pos < 0 || n < 0) return -1;
    // Checks the bytes fit after the 4-byte prefix before assigning, so str is untouched on
    // failure.
    if (static_cast<std::int64_t>(pos) + n > static_cast<std::int64_t>(mBytes.size())) return -1;
    str.assign(reinterpret_cast<const char*>(mBytes.data()) + pos, static_cast<std::size_t>(n));
    return pos + n;
}

int IByteChunk::Resize(int newSize) {
    if (newSize < 0) return -1;
    try {
        mBytes.resize(static_cast<std::size_t>(newSize), 0);
    } catch (const std::bad_alloc&) {
        return -1;
    } catch (const std::length_error&) {
        return -1;
    }
    return newSize;
}

} // namespace iplug
