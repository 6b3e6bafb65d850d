// The user preset file format: "key=value" text lines, CR LF on disk, numbers in the C locale.
#pragma once

#include <cstddef>
#include <string>

#include "presets/preset_manager.h"

namespace tx {

// A preset file larger than this, or with more lines than this, is not a preset file and is skipped.
inline constexpr std::size_t kMaxPresetFileBytes = 64 * 1024;
inline constexpr int kMaxPresetFileLines = 4096;

// A value as a stream writes a double by default (printf "%g": 6 significant digits, "." as the
// decimal point), whatever locale the process has set.
std::string formatPresetValue(double value);

// A value as atof reads it in the C locale (leading blanks skipped, the longest numeric prefix taken,
// 0.0 when there is none). A value that is not finite (nan, inf, or out of range) also gives 0.0.
double parsePresetValue(const std::string& text);

// The bytes of a saved preset file: header, name, category "User" and one line for each of the first
// `count` values whose key is not null (at most `paramCount`). Line breaks inside the name are left
// out so that the name stays on its own line.
std::string buildPresetFileText(const char* productName, const std::string& name, const double* values,
                                int count, const char* const* paramNames, int paramCount);

// The name line of a saved preset for `name`: the name without carriage returns and line feeds.
std::string presetNameForFile(const std::string& name);

// Reads the lines of a preset file into `preset`, which holds the defaults on entry. Lines end in LF
// or CR LF; empty lines and lines beginning with "#" are skipped; the others are split at their first
// "="; "name" and "category" set those fields, other keys set the value of the first equal entry of
// `paramNames`. False, with `preset` partly filled, when the text exceeds the line bound.
bool parsePresetFileText(const std::string& text, const char* const* paramNames, int paramCount,
                         Preset& preset);

} // namespace tx
