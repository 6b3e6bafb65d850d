// Helpers of the VST3 base: the exception barrier in front of every host call, text conversion
// between the framework's UTF-8 and the interface's UTF-16 fields, and bounded whole-stream reads
// and checked writes on a host's byte stream.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "platform/iplug/ibyte_chunk.h"
#include "platform/vst3/vst3_base.h"

namespace iplug {

// Runs f and answers its result; any exception becomes onError. Every method a host calls goes
// through this, so that no exception crosses into the host.
template <class R, class F>
R CallGuarded(R onError, F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return onError;
    }
}

// Calls a method of an object the host made: its dynamic type is the host's own, built from other
// sources, which the undefined-behaviour sanitizer's check of dynamic types cannot know (that check
// would stop the module in a real host). Every call across the binary interface into the host goes
// through here, the one place exempt from that check.
template <class Object, class Method, class... Args>
__attribute__((no_sanitize("vptr"))) decltype(auto) CallHost(Object* object, Method method, Args&&... args) {
    return (object->*method)(std::forward<Args>(args)...);
}

// Writes UTF-8 text into a UTF-16 field of `capacity` units: at most capacity - 1 units and a
// terminating zero; a character that does not fit whole is left out, and a malformed byte becomes
// U+FFFD. A null text writes an empty string. Nothing is written when capacity < 1.
void Utf8ToUtf16(const char* text, vst3::char16* out, std::size_t capacity);

// Reads UTF-16 text up to its terminating zero or `maxUnits` units, whichever comes first, as UTF-8.
// An unpaired surrogate becomes U+FFFD. A null pointer reads as empty.
std::string Utf16ToUtf8(const vst3::char16* text, std::size_t maxUnits);

// Copies text into a fixed char field: at most size - 1 bytes and a terminating zero, the rest of the
// field zeroed.
void CopyFixedString(char* out, std::size_t size, const char* text);

enum class EStreamRead {
    kOk,       // the stream was read to its end
    kTooLarge, // the stream holds more than the limit; the chunk holds the bytes read so far
    kFailed,   // the stream answered nonsense (a count below 0 or above what was asked)
};

// Reads a host stream from its current position to its end in blocks of kStreamBlock bytes,
// appending to chunk, but never more than maxBytes + 1 bytes. A read that delivers fewer bytes than
// asked for is taken as it is and reading goes on; a read that delivers nothing, or answers an error,
// ends the stream (what it delivered is kept).
inline constexpr int kStreamBlock = 128;
EStreamRead ReadWholeStream(vst3::IBStream& stream, IByteChunk& chunk, int maxBytes);

// Writes every byte or answers false: an error, or a write that makes no progress, fails.
bool WriteWholeStream(vst3::IBStream& stream, const void* data, int size);

} // namespace iplug
