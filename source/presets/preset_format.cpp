/*
 * Converts preset values to and from text and builds and parses the key=value lines of a user
 * preset file. Numbers go through std::to_chars and std::from_chars, which ignore the process
 * locale, so a file written under a locale with a decimal comma reads back unchanged.
 * buildPresetFileText writes CR LF lines. parsePresetFileText accepts LF or CR LF and only
 * overwrites what the file names in a Preset the caller has already filled with defaults, so keys
 * a file lacks keep those defaults.
 */
#include "presets/preset_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tx {

namespace {

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The C function strtod's rule in the C locale, whatever locale the host process has set: leading
// blanks, an optional sign, then the longest decimal or hexadecimal ("0x") floating-point number,
// infinity or NaN there is; 0.0 when there is none or it is out of range.
double parseCNumberPrefix(const std::string& text) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end && isCSpace(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
        // strtod takes one sign only, so "+-1" or "--1" holds no number and gives 0.0.
        if (p < end && (*p == '+' || *p == '-')) return 0.0;
    }
    double value = 0.0;
    // A hexadecimal number needs a digit (or a point and a digit) after its prefix; otherwise the
    // prefix's 0 is the number.
    const bool hex = end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                     (isHexDigit(p[2]) || (p[2] == '.' && end - p > 3 && isHexDigit(p[3])));
    // from_chars accepts neither a sign nor a "0x" prefix, which is why the sign was taken off
    // above and the prefix is skipped here; "-0x1p4" parses 16 and returns -16.
    const auto result = hex ? std::from_chars(p + 2, end, value, std::chars_format::hex)
                            : std::from_chars(p, end, value, std::chars_format::general);
    // Text with no number ("abc") or a value out of range ("1e999") both end here with 0.0.
    if (result.ec != std::errc()) return 0.0;
    return negative ? -value : value;
}

} // namespace

std::string formatPresetValue(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    // Only a buffer too small fails; 64 bytes holds any 6-digit %g form, and "0" is the fallback.
    if (result.ec != std::errc()) return "0";
    return std::string(buffer, result.ptr);
}

double parsePresetValue(const std::string& text) {
    const double value = parseCNumberPrefix(text);
    // General-format from_chars also reads "inf" and "nan", so this check keeps non-finite values
    // out of a loaded preset.
    return std::isfinite(value) ? value : 0.0;
}

std::string presetNameForFile(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name)
        if (c != '\r' && c != '\n') out.push_back(c);
    return out;
}

std::string buildPresetFileText(const char* productName, const std::string& name, const double* values,
                                int count, const char* const* paramNames, int paramCount) {
    static constexpr const char* kEol = "\r\n";
    std::string text;
    text += "# ";
    text += productName != nullptr ? productName : "";
    text += " Preset v1";
    text += kEol;
    // Cleaning the name here as well keeps it on one line whatever the caller passes.
    text += "name=" + presetNameForFile(name) + kEol;
    text += std::string("category=User") + kEol;
    // Only the shorter of the two counts is written: count 10 with paramCount 8 gives 8 value
    // lines.
    const int lines = count < paramCount ? count : paramCount;
    for (int i = 0; i < lines && values != nullptr && paramNames != nullptr; ++i) {
        // A null key drops its value; on reading, that index keeps its default.
        if (paramNames[i] == nullptr) continue;
        text += paramNames[i];
        text += '=';
        text += formatPresetValue(values[i]);
        text += kEol;
    }
    return text;
}

bool parsePresetFileText(const std::string& text, const char* const* paramNames, int paramCount,
                         Preset& preset) {
    std::size_t start = 0;
    int lineCount = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Blank and comment lines count too, so 4097 lines of any kind make the parse fail.
        if (++lineCount > kMaxPresetFileLines) return false;
        std::string_view line(text.data() + start, end - start);
        // When the last line has no LF, end is text.size() and start moves past it, which ends the
        // loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        // A line without "=" is ignored, not an error.
        if (eq == std::string_view::npos) continue;
        // Key and value are not trimmed: "name = x" has the key "name " and sets no name.
        const std::string_view key = line.substr(0, eq);
        // The value runs from the first "=", so "name=a=b" gives the name "a=b".
        const std::string value(line.substr(eq + 1));
        if (key == "name") {
            preset.name = value;
        } else if (key == "category") {
            preset.category = value;
        } else if (paramNames != nullptr) {
            // The first matching entry of the table takes the value; a key that matches no entry
            // is ignored.
            for (int i = 0; i < paramCount; ++i) {
                if (paramNames[i] == nullptr || key != paramNames[i]) continue;
                // The defaults may carry fewer values than paramCount, so an index past them is
                // dropped.
                if (static_cast<std::size_t>(i) < preset.values.size())
                    preset.values[i] = parsePresetValue(value);
                break;
            }
        }
    }
    // Returns true even without a name line; LoadPresetFile rejects a preset whose name is empty.
    return true;
}

} // namespace tx
