/*
 * Tests the byte buffer used for serialised data. Put and PutBytes append little-endian values and
 * answer the new size; Get and GetBytes take a start position and answer the next one, so reads
 * chain, and answer -1 without touching the destination when the read does not fit. A -1 start
 * also fails, so one failed read makes the rest of the chain fail. Strings carry a four-byte
 * length before their characters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/iplug/ibyte_chunk.h"
#include "platform/iplug/iplug_config.h"

namespace iplug {
namespace {

TEST(IByteChunkTest, PutAppendsLittleEndianAndAnswersTheNewSize) {
    IByteChunk chunk;
    const std::int32_t magic = FourCC("TAVX");
    const std::int32_t version = 5;
    const double value = 0.1;
    const float f = -2.5f;
    const std::uint64_t big = 0x0102030405060708ull;
    // Put takes a pointer or a value, as the next line shows.
    EXPECT_EQ(chunk.Put(&magic), 4);
    EXPECT_EQ(chunk.Put(version), 8);
    EXPECT_EQ(chunk.Put(&value), 16);
    EXPECT_EQ(chunk.Put(&f), 20);
    EXPECT_EQ(chunk.Put(&big), 28);
    EXPECT_EQ(chunk.PutBytes("ab", 2), 30);
    ASSERT_EQ(chunk.Size(), 30);

    const std::uint8_t* d = chunk.GetData();
    // FourCC puts the first character in the most significant byte, so little-endian storage
    // reverses it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), 4), "XVAT");
    const std::uint8_t versionBytes[] = {5, 0, 0, 0};
    EXPECT_EQ(std::memcmp(d + 4, versionBytes, 4), 0);
    const std::uint8_t doubleBytes[] = {0x9a, 0x99, 0x99, 0x99, 0x99, 0x99, 0xb9, 0x3f}; // 0.1
    EXPECT_EQ(std::memcmp(d + 8, doubleBytes, 8), 0);
    const std::uint8_t floatBytes[] = {0x00, 0x00, 0x20, 0xc0}; // -2.5f
    EXPECT_EQ(std::memcmp(d + 16, floatBytes, 4), 0);
    const std::uint8_t bigBytes[] = {8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(d + 20, bigBytes, 8), 0);
    EXPECT_EQ(std::memcmp(d + 28, "ab", 2), 0);
}

TEST(IByteChunkTest, GetAnswersTheNextPositionOrMinusOne) {
    IByteChunk chunk;
    const std::int32_t a = -7;
    const double b = 123.25;
    chunk.Put(&a);
    chunk.Put(&b);

    std::int32_t ra = 0;
    double rb = 0.0;
    int pos = chunk.Get(&ra, 0);
    EXPECT_EQ(pos, 4);
    pos = chunk.Get(&rb, pos);
    EXPECT_EQ(pos, 12);
    EXPECT_EQ(ra, -7);
    EXPECT_EQ(rb, 123.25);

    struct Row {
        int start, n;
        int answer;
    };
    const Row rows[] = {
        {12, 0, 12}, // an empty read at the end
        {12, 1, -1}, // one byte past the end
        {5, 8, -1},  // the run passes the end
        {4, 8, 12},  //
        {-1, 0, -1}, // a failed read earlier in a chain
        {-5, 4, -1}, //
        {0, -1, -1}, // negative length
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.start) + "+" + std::to_string(r.n));
        std::uint8_t dest[16];
        // Filling with 0xEE shows whether a failed read wrote anything.
        std::memset(dest, 0xEE, sizeof(dest));
        EXPECT_EQ(chunk.GetBytes(dest, r.n, r.start), r.answer);
        if (r.answer < 0) {
            EXPECT_EQ(dest[0], 0xEE) << "nothing is copied on a failed read";
        }
    }
    double untouched = 9.0;
    // A double at 8 needs bytes 8 to 15, but only 12 exist.
    EXPECT_EQ(chunk.Get(&untouched, 8), -1);
    EXPECT_EQ(untouched, 9.0);
    EXPECT_EQ(chunk.Get(&untouched, -1), -1);
}

TEST(IByteChunkTest, StringsCarryTheirLength) {
    IByteChunk chunk;
    // Four bytes of length, then the eight characters with no terminator.
    EXPECT_EQ(chunk.PutStr("Tavix #1"), 4 + 8);
    EXPECT_EQ(chunk.PutStr(""), 12 + 4);
    std::string s;
    int pos = chunk.GetStr(s, 0);
    EXPECT_EQ(pos, 12);
    EXPECT_EQ(s, "Tavix #1");
    pos = chunk.GetStr(s, pos);
    EXPECT_EQ(pos, 16);
    EXPECT_EQ(s, "");

    // A length that runs past the end, or a negative one, reads nothing.
    IByteChunk bad;
    // The prefix claims 10 bytes but only 3 follow.
    const std::int32_t tooLong = 10;
    bad.Put(&tooLong);
    bad.PutBytes("abc", 3);
    s = "kept";
    EXPECT_EQ(bad.GetStr(s, 0), -1);
    EXPECT_EQ(s, "kept");
    IByteChunk negative;
    const std::int32_t minus = -1;
    negative.Put(&minus);
    EXPECT_EQ(negative.GetStr(s, 0), -1);
    // From 5 only two bytes remain, too few for the length prefix.
    EXPECT_EQ(bad.GetStr(s, 5), -1);
}

TEST(IByteChunkTest, ResizeZeroFillsAndClearEmpties) {
    IByteChunk chunk;
    chunk.PutBytes("xyz", 3);
    // Growing fills the new bytes with zero and answers the new size.
    EXPECT_EQ(chunk.Resize(6), 6);
    const std::uint8_t expected[] = {'x', 'y', 'z', 0, 0, 0};
    EXPECT_EQ(std::memcmp(chunk.GetData(), expected, 6), 0);
    EXPECT_EQ(chunk.Resize(2), 2);
    // A negative size is refused and the size stays 2.
    EXPECT_EQ(chunk.Resize(-1), -1);
    EXPECT_EQ(chunk.Size(), 2);
    chunk.Clear();
    EXPECT_EQ(chunk.Size(), 0);
    EXPECT_EQ(chunk.PutBytes(nullptr, 0), 0);
    // A null source is accepted only for zero bytes.
    EXPECT_EQ(chunk.PutBytes(nullptr, 4), -1);
    EXPECT_EQ(chunk.PutBytes("a", -1), -1);
}

} // namespace
} // namespace iplug
