// The editor's one font, "sans".
#pragma once

#include <cstddef>
#include <string>

struct NVGcontext;

// DejaVu Sans as the module carries it (its TrueType file's bytes).
extern const unsigned char kDejaVuSansTtf[];
extern const std::size_t kDejaVuSansTtfSize;

// Creates the font "sans" in `vg`: from `systemFile`, the font the system names for the editor
// (platform::sansFontFile), when that loads; else from the DejaVu Sans the module carries, so that a
// system without the font (a fresh Windows prefix; a Linux where neither DejaVu Sans nor fontconfig
// gives one) still shows text. Returns the font's id, -1 only when neither loads.
int createEditorFont(NVGcontext* vg, const std::string& systemFile);
