// Built-in generated stems for demos and tests: a short loop in A minor at 120 BPM (Am, F, C, G,
// one bar each) that a mix engineer would recognise. Deterministic: the same rate and length give
// the same samples on every run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavix::host {

enum class Stem {
    kKick,   // four on the floor, pitch-swept sine with a click
    kBass,   // eighth-note roots, filtered saw
    kPad,    // wide detuned-saw chords
    kGuitar, // plucked arpeggios in the upper mids
    kKeys,   // electric-piano stabs in the same register as the guitar
    kHihat,  // sixteenth-note hats, open on the off-beats
};

struct StemInfo {
    Stem stem;
    const char* name;
    const char* description;
};

const std::vector<StemInfo>& stemCatalog();
// The stem with that name (as in the catalogue); false when there is none.
bool stemByName(const std::string& name, Stem& out);
const char* stemName(Stem stem);

// Renders `frames` samples of the stem at `sampleRate` into left and right (resized to frames).
void renderStem(Stem stem, double sampleRate, std::size_t frames, std::vector<float>& left,
                std::vector<float>& right);

} // namespace tavix::host
