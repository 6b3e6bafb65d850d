/*
 * Synthesizes six test stems over a 120 BPM loop of four chords, one per two-second bar. Each
 * render function computes sample i from t = i / rate, so output depends only on rate and length,
 * and all stems line up bar for bar. Noise, Saw and OnePole are small stateful generators owned by
 * the functions that use them. The catalog maps each Stem to a name and description for lookups
 * both ways, and renderStem sizes the buffers, dispatches, then applies a common gain.
 */
#include "host/stems.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tavix::host {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kBeatSeconds = 0.5; // 120 BPM
constexpr double kBarSeconds = 4 * kBeatSeconds;
constexpr float kStemGain = 0.45f;

// The progression, one chord per bar: MIDI notes of the triads (root position, octave 3).
constexpr std::array<std::array<int, 3>, 4> kChords = {{
    {57, 60, 64}, // Am
    {53, 57, 60}, // F
    {48, 52, 55}, // C
    {55, 59, 62}, // G
}};

// A4 is note 69 at 440 Hz, twelve notes per octave: note 57 gives 220 Hz.
double midiHz(double note) {
    return 440.0 * std::exp2((note - 69.0) / 12.0);
}

// Bar index floor(t / 2 s) wraps over the four chords: t = 5 s is bar 2, the third chord, and t =
// 8 s starts the loop again.
const std::array<int, 3>& chordAt(double seconds) {
    const auto bar = static_cast<std::size_t>(std::floor(seconds / kBarSeconds));
    return kChords[bar % kChords.size()];
}

// Small deterministic noise source (xorshift32), uniform in -1..1.
class Noise {
public:
    // An xorshift state of zero would stay zero, so seed 0 is replaced by 1.
    explicit Noise(std::uint32_t seed) : mState(seed ? seed : 1u) {}
    float next() {
        mState ^= mState << 13;
        mState ^= mState >> 17;
        mState ^= mState << 5;
        // The state over 2^31 lies in 0..2, so subtracting 1 gives -1..1; the state is never zero,
        // so -1 itself is not reached.
        return static_cast<float>(static_cast<double>(mState) / 2147483648.0 - 1.0);
    }

private:
    std::uint32_t mState;
};

// Band-limited sawtooth (polynomial correction at the wrap).
class Saw {
public:
    double next(double hz, double rate) {
        // dt is the phase step per sample, clamped to at most 0.5 so both correction regions fit
        // in one period: 110 Hz at 48000 Hz gives dt of about 0.00229.
        const double dt = std::clamp(hz / rate, 1e-9, 0.5);
        double value = 2.0 * mPhase - 1.0;
        // Within one dt of the wrap on either side a polynomial residual is subtracted to soften
        // the jump from +1 to -1.
        if (mPhase < dt) {
            const double t = mPhase / dt;
            value -= t + t - t * t - 1.0;
        } else if (mPhase > 1.0 - dt) {
            const double t = (mPhase - 1.0) / dt;
            value -= t * t + t + t + 1.0;
        }
        mPhase += dt;
        if (mPhase >= 1.0) mPhase -= 1.0;
        return value;
    }

private:
    double mPhase = 0.0;
};

class OnePole {
public:
    // Coefficient a = 1 - exp(-2 pi fc / rate): 420 Hz at 48000 Hz gives about 0.0535. The default
    // of 1 passes input through until set.
    void setLowpass(double hz, double rate) { mA = 1.0 - std::exp(-kTwoPi * hz / rate); }
    double lowpass(double x) { return mY += mA * (x - mY); }

private:
    double mA = 1.0;
    double mY = 0.0;
};

void renderKick(double rate, std::size_t frames, float* l, float* r) {
    double phase = 0.0;
    Noise noise(0x1234567u);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double since = std::fmod(t, kBeatSeconds);
        // Pitch falls from 158 Hz toward 48 Hz with a 35 ms time constant after each beat, while
        // the level decays over 220 ms.
        const double hz = 48.0 + 110.0 * std::exp(-since / 0.035);
        phase += kTwoPi * hz / rate;
        if (phase > kTwoPi) phase -= kTwoPi;
        double v = std::sin(phase) * std::exp(-since / 0.22);
        // A 3 ms burst of noise, fading linearly, adds the click at each beat.
        if (since < 0.003) v += 0.35 * noise.next() * (1.0 - since / 0.003);
        const auto s = static_cast<float>(0.8 * v);
        l[i] = s;
        r[i] = s;
    }
}

void renderBass(double rate, std::size_t frames, float* l, float* r) {
    Saw saw;
    OnePole filter;
    filter.setLowpass(420.0, rate);
    const double eighth = kBeatSeconds / 2.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double since = std::fmod(t, eighth);
        // The chord root two octaves down: root 57 becomes 33, 55 Hz.
        const int root = chordAt(t)[0] - 24;
        // Per eighth note (0.25 s): a 4 ms attack, a decay toward 0.55 over 80 ms, and a 10 ms
        // fade before the next note so the retrigger does not click.
        const double env = std::min(1.0, since / 0.004) * (0.55 + 0.45 * std::exp(-since / 0.08)) *
                           std::min(1.0, (eighth - since) / 0.01);
        const double v = filter.lowpass(saw.next(midiHz(root), rate)) * env;
        const auto s = static_cast<float>(0.55 * v);
        l[i] = s;
        r[i] = s;
    }
}

void renderPad(double rate, std::size_t frames, float* l, float* r) {
    std::array<Saw, 6> left{};
    std::array<Saw, 6> right{};
    OnePole filterL;
    OnePole filterR;
    filterL.setLowpass(1800.0, rate);
    filterR.setLowpass(1800.0, rate);
    // Ratio for 7 cents: left voices sit 7 cents above and below, right voices 14 cents above and
    // in tune, so the two sides differ.
    const double detune = std::exp2(7.0 / 1200.0);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double since = std::fmod(t, kBarSeconds);
        const auto& chord = chordAt(t);
        double sumL = 0.0;
        double sumR = 0.0;
        for (std::size_t v = 0; v < 3; ++v) {
            const double hz = midiHz(chord[v] + 12);
            sumL += left[2 * v].next(hz * detune, rate) + left[2 * v + 1].next(hz / detune, rate);
            sumR += right[2 * v].next(hz * detune * detune, rate) + right[2 * v + 1].next(hz, rate);
        }
        // Each bar fades in over 350 ms and out over the last 50 ms.
        const double env = std::min(1.0, since / 0.35) * std::min(1.0, (kBarSeconds - since) / 0.05);
        l[i] = static_cast<float>(0.07 * env * filterL.lowpass(sumL));
        r[i] = static_cast<float>(0.07 * env * filterR.lowpass(sumR));
    }
}

// Plucked string (Karplus-Strong), eighth-note arpeggio over the chord, an octave up.
void renderGuitar(double rate, std::size_t frames, float* l, float* r) {
    Noise noise(0xBADC0DEu);
    // Sized for pitches down to 50 Hz plus a margin: 48000 Hz gives 962 entries.
    std::vector<float> line(static_cast<std::size_t>(rate / 50.0) + 2, 0.0f);
    std::size_t length = 1;
    std::size_t pos = 0;
    const double eighth = kBeatSeconds / 2.0;
    long lastNote = -1;
    static constexpr int kPattern[8] = {0, 1, 2, 1, 0, 2, 1, 2};
    OnePole tone;
    tone.setLowpass(2000.0, rate);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const long step = static_cast<long>(std::floor(t / eighth));
        if (step != lastNote) {
            lastNote = step;
            const int note = chordAt(t)[static_cast<std::size_t>(kPattern[step % 8])] + 12;
            // One period of the note in samples, e.g. note 69 at 48000 Hz gives 109, clamped to
            // fit the line.
            length = std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(rate / midiHz(note))), 2,
                                             line.size() - 1);
            // A softened pick: low-passed noise fills the string.
            OnePole pick;
            pick.setLowpass(1500.0, rate);
            for (std::size_t k = 0; k < length; ++k)
                line[k] = static_cast<float>(pick.lowpass(noise.next()));
            pos = 0;
        }
        const std::size_t next = (pos + 1) % length;
        const float out = line[pos];
        // Averaging neighbours with a factor just under 0.5 makes each pluck decay and lose its
        // highs over time.
        line[pos] = 0.498f * (line[pos] + line[next]);
        pos = next;
        const double s = 0.9 * tone.lowpass(out);
        // Leaning a little to the left of the keys.
        l[i] = static_cast<float>(s * 1.1);
        r[i] = static_cast<float>(s * 0.9);
    }
}

// Two-operator FM electric piano, quarter-note chord stabs an octave up (the guitar's register).
void renderKeys(double rate, std::size_t frames, float* l, float* r) {
    std::array<double, 3> carrier{};
    std::array<double, 3> modulator{};
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double since = std::fmod(t, kBeatSeconds);
        const auto& chord = chordAt(t);
        // The modulation index falls from 5.2 toward 1.2 over 300 ms, so each stab starts bright
        // and mellows.
        const double index = 4.0 * std::exp(-since / 0.3) + 1.2;
        const double env = std::min(1.0, since / 0.002) * std::exp(-since / 0.35);
        double sum = 0.0;
        for (std::size_t v = 0; v < 3; ++v) {
            const double hz = midiHz(chord[v] + 12);
            modulator[v] += kTwoPi * hz / rate;
            carrier[v] += kTwoPi * hz / rate;
            if (modulator[v] > kTwoPi) modulator[v] -= kTwoPi;
            if (carrier[v] > kTwoPi) carrier[v] -= kTwoPi;
            // Modulator and carrier advance by the same step, a 1:1 frequency ratio.
            sum += std::sin(carrier[v] + index * std::sin(modulator[v]));
        }
        const double s = 0.15 * env * sum;
        // Leaning a little to the right of the guitar.
        l[i] = static_cast<float>(s * 0.9);
        r[i] = static_cast<float>(s * 1.1);
    }
}

void renderHihat(double rate, std::size_t frames, float* l, float* r) {
    Noise noise(0xC0FFEEu);
    double previous = 0.0;
    double previous2 = 0.0;
    const double sixteenth = kBeatSeconds / 4.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double since = std::fmod(t, sixteenth);
        const auto step = static_cast<long>(std::floor(t / sixteenth));
        // Open hat on the "and" of every beat, closed elsewhere.
        const bool open = step % 4 == 2;
        // Time since the third sixteenth of the beat (0.25 s in), negative before it; the 90 ms
        // open decay holds while that step plays and up to 0.45 s into the beat, the closed 18 ms
        // decay elsewhere.
        const double sinceOpen = std::fmod(t, kBeatSeconds) - 2 * sixteenth;
        const double env = open || (sinceOpen >= 0.0 && sinceOpen < 0.2)
                               ? std::exp(-std::max(0.0, sinceOpen) / 0.09)
                               : std::exp(-since / 0.018);
        const double x = noise.next();
        // Second difference: a steep high-pass that leaves the top octaves.
        const double hp = x - 2.0 * previous + previous2;
        previous2 = previous;
        previous = x;
        const auto s = static_cast<float>(0.09 * env * hp);
        l[i] = s;
        r[i] = s;
    }
}

} // namespace

const std::vector<StemInfo>& stemCatalog() {
    // Built once on first use; this order is also the order of the names listed in errors.
    static const std::vector<StemInfo> catalog = {
        {Stem::kKick, "kick", "four-on-the-floor kick drum"},
        {Stem::kBass, "bass", "eighth-note bass line"},
        {Stem::kPad, "pad", "wide synth pad chords"},
        {Stem::kGuitar, "guitar", "plucked arpeggios in the upper mids"},
        {Stem::kKeys, "keys", "electric-piano stabs in the same band as the guitar"},
        {Stem::kHihat, "hihat", "sixteenth-note hi-hats"},
    };
    return catalog;
}

bool stemByName(const std::string& name, Stem& out) {
    for (const StemInfo& info : stemCatalog()) {
        if (name == info.name) {
            out = info.stem;
            return true;
        }
    }
    return false;
}

// Any value missing from the catalog yields "?".
const char* stemName(Stem stem) {
    for (const StemInfo& info : stemCatalog()) {
        if (info.stem == stem) return info.name;
    }
    return "?";
}

void renderStem(Stem stem, double rate, std::size_t frames, std::vector<float>& left,
                std::vector<float>& right) {
    // assign resizes and zeroes, so any earlier contents are dropped before the stem writes every
    // sample.
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    float* l = left.data();
    float* r = right.data();
    switch (stem) {
    case Stem::kKick:
        renderKick(rate, frames, l, r);
        break;
    case Stem::kBass:
        renderBass(rate, frames, l, r);
        break;
    case Stem::kPad:
        renderPad(rate, frames, l, r);
        break;
    case Stem::kGuitar:
        renderGuitar(rate, frames, l, r);
        break;
    case Stem::kKeys:
        renderKeys(rate, frames, l, r);
        break;
    case Stem::kHihat:
        renderHihat(rate, frames, l, r);
        break;
    }
    // Headroom: the six stems together peak below -1 dBFS, so that the mixes play unclipped.
    for (std::size_t i = 0; i < frames; ++i) {
        l[i] *= kStemGain;
        r[i] *= kStemGain;
    }
}

} // namespace tavix::host
