// A minimal PNG encoder for test images: 8-bit RGBA, no filtering, zlib stream of stored blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nvgtest {

// Encodes an 8-bit RGBA image as PNG bytes in memory and can write them to a file. encodePng emits
// the signature, then IHDR, one IDAT and an empty IEND, each through the chunk lambda, which
// writes the big-endian body length and then a CRC-32 (reflected, polynomial 0xEDB88320) over the
// type and body. Each pixel row gets a filter-type 0 byte in front and goes into zlib stored
// (uncompressed) blocks, followed by an Adler-32 of the raw rows. writePngFile wraps encodePng
// with file output.
inline uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// rgba must hold w * h * 4 bytes, rows from the top; copy_n reads exactly rowBytes per row and the
// size is not checked.
inline std::vector<uint8_t> encodePng(int w, int h, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(static_cast<uint8_t>(x >> 24));
        v.push_back(static_cast<uint8_t>(x >> 16));
        v.push_back(static_cast<uint8_t>(x >> 8));
        v.push_back(static_cast<uint8_t>(x));
    };
    auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
        be32(out, static_cast<uint32_t>(body.size()));
        std::vector<uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        out.insert(out.end(), typed.begin(), typed.end());
        be32(out, crc32(typed.data(), typed.size()));
    };

    std::vector<uint8_t> ihdr;
    be32(ihdr, static_cast<uint32_t>(w));
    be32(ihdr, static_cast<uint32_t>(h));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter method, no interlace
    chunk("IHDR", ihdr);

    // Scanlines, each led by filter type 0.
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    // Zero-filled, so each row's leading filter byte is already 0; e.g. w = 3, h = 2 gives rows of
    // 13 bytes and 26 in all.
    std::vector<uint8_t> raw((rowBytes + 1) * static_cast<size_t>(h), 0);
    for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
        std::copy_n(rgba.begin() + static_cast<long>(y * rowBytes), rowBytes,
                    raw.begin() + static_cast<long>(y * (rowBytes + 1) + 1));
    }
    // zlib header: deflate with a 32K window; 0x7801 = 31 × 991, as the header check requires.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    // do-while writes at least one block, so an empty image still ends with a final block.
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        // The BFINAL bit only on the last block, then LEN little-endian and its ones' complement
        // NLEN.
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(pos), raw.begin() + static_cast<long>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // Adler-32 runs over the uncompressed rows and is stored big-endian after the blocks.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    be32(z, (b << 16) | a);
    chunk("IDAT", z);
    chunk("IEND", {});
    return out;
}

// Writes an RGBA image (rows from the top) as a PNG file; false when the file cannot be written.
inline bool writePngFile(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
    const std::vector<uint8_t> png = encodePng(w, h, rgba);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose flushes buffered data, so its result counts as well as the fwrite count.
    return std::fclose(f) == 0 && written;
}

} // namespace nvgtest
