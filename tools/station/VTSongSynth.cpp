#include "VTSongSynth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = VTSongSynth::kSampleRate;

// Wave tables, so that a voice costs a few multiplications per sample.
struct WaveTables {
    static constexpr int kSize = 4096;
    // One entry more than kSize, equal to the start of the next cycle up to rounding, so that
    // wave() can read table[i + 1] at i = 4095 without wrapping.
    std::array<float, kSize + 1> sine{};
    std::array<float, kSize + 1> warm{}; // harmonics 1..8 falling off: a soft, string-like tone
    WaveTables() {
        for (int i = 0; i <= kSize; ++i) {
            const double ph = 2 * kPi * i / kSize;
            sine[i] = float(std::sin(ph));
            double w = 0;
            for (int n = 1; n <= 8; ++n)
                w += std::sin(n * ph) / std::pow(n, 1.4);
            warm[i] = float(w * 0.55);
        }
    }
};

const WaveTables& tables() {
    // Built on first use; the language makes this initialisation happen once even if several
    // threads arrive together.
    static const WaveTables t;
    return t;
}

// `phase` in cycles, any value.
inline float wave(const std::array<float, WaveTables::kSize + 1>& table, double phase) {
    const long whole = long(phase);
    phase -= double(double(whole) > phase ? whole - 1 : whole);
    const double x = phase * WaveTables::kSize;
    const int i = int(x);
    const float f = float(x - i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

inline float sine(double phase) {
    return wave(tables().sine, phase);
}

double midiToHz(double midi) {
    // Note 69 is 440 Hz and 12 notes double the frequency, so 81 gives 880 Hz. Fractions are
    // allowed.
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// A small deterministic generator (xorshift32); the same seed gives the same piece everywhere.
class Random {
public:
    // A state of zero would stay zero for good under xorshift, so a zero seed is replaced.
    explicit Random(std::uint32_t seed) : state_(seed ? seed : 0x9e3779b9u) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // The upper 24 bits divided by 2^24, which keeps the result below 1.
    double unit() { return (next() >> 8) * (1.0 / 16777216.0); } // [0, 1)
    float noise() { return float(unit() * 2.0 - 1.0); }
    // Gives 0 to n - 1; n must be positive.
    int below(int n) { return int(next() % std::uint32_t(n)); }
    bool chance(double p) { return unit() < p; }

private:
    std::uint32_t state_;
};

// exp(-t / tau) sampled at the audio rate, one multiplication a step.
class Decay {
public:
    // tau is in seconds and must not be zero. After tau * kRate calls the value has fallen to
    // about 0.37.
    explicit Decay(double tau) : step_(std::exp(-1.0 / (tau * kRate))) {}
    double next() {
        // Returns the value before stepping, so the first call gives exactly 1. Voices use 1 -
        // next() as an attack that starts from silence.
        const double v = value_;
        value_ *= step_;
        return v;
    }

private:
    double value_ = 1.0;
    double step_;
};

// Constant-power panning gains for a position from -1 (left) to 1 (right).
struct Pan {
    // The squares of the two gains add up to 1, so loudness holds while a sound moves; the centre
    // gives about 0.707 on each side. Clamping lets callers add offsets to a position without
    // checking the range.
    float left, right;
    explicit Pan(float position)
        : left(std::sqrt(0.5f * (1.0f - std::clamp(position, -1.0f, 1.0f)))),
          right(std::sqrt(0.5f * (1.0f + std::clamp(position, -1.0f, 1.0f)))) {}
};

// The four buffers have equal length. left and right are the dry sound, sendL and sendR the input
// of applyEffects().
struct Mix {
    std::vector<float> left, right, sendL, sendR;
    explicit Mix(std::size_t frames) : left(frames), right(frames), sendL(frames), sendR(frames) {}
    std::size_t frames() const { return left.size(); }

    // Adds one sample at `frame`, placed by `pan` and sent to the effects by `send`.
    inline void add(std::size_t frame, float value, const Pan& pan, float send) {
        if (frame >= left.size())
            return;
        const float l = value * pan.left, r = value * pan.right;
        left[frame] += l;
        right[frame] += r;
        sendL[frame] += l * send;
        sendR[frame] += r * send;
    }
};

// Filled by position in brace lists throughout render(), so the order of the fields matters.
struct Note {
    double start;  // seconds
    double length; // seconds the note is held
    double midi;
    float gain;
    float pan;
};

inline std::size_t frameAt(double seconds) {
    // Times at or before zero map to frame 0, since converting a negative number to an unsigned
    // type would be undefined.
    return seconds <= 0 ? 0 : std::size_t(seconds * kRate);
}

double smoothStep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// Soft pad: two detuned warm oscillators, spread left and right, slow attack and release.
void renderPad(Mix& mix, const Note& n, double attack = 0.6, double release = 1.2) {
    const double hz = midiToHz(n.midi);
    // Six cents up for one oscillator and six down for the other; the slow beating between them
    // gives the width.
    const double detune = std::pow(2.0, 6.0 / 1200.0);
    const double inc1 = hz * detune / kRate, inc2 = hz / detune / kRate;
    const std::size_t begin = frameAt(n.start);
    // A note that begins past the end of the mix leaves begin at or above end, and the loop does
    // not run.
    const std::size_t end = std::min(mix.frames(), frameAt(n.start + n.length + release));
    // Coefficient of a one-pole low-pass at roughly 1600 Hz, applied to each oscillator on its
    // own.
    const float lpA = float(std::exp(-2 * kPi * 1600.0 / kRate));
    float lp1 = 0, lp2 = 0;
    const Pan panA(n.pan - 0.45f), panB(n.pan + 0.45f);
    double ph1 = 0.13, ph2 = 0.61;
    const auto& warm = tables().warm;
    const std::size_t attackEnd = frameAt(n.start + attack), releaseStart = frameAt(n.start + n.length);
    for (std::size_t f = begin; f < end; ++f) {
        // The release multiplies what the attack left, so a note shorter than its attack falls
        // from the level it had reached instead of jumping.
        double env = 1.0;
        if (f < attackEnd)
            env = smoothStep(double(f - begin) / kRate / attack);
        if (f > releaseStart)
            env *= 1.0 - smoothStep(double(f - releaseStart) / kRate / release);
        const float a = wave(warm, ph1), b = wave(warm, ph2);
        ph1 += inc1;
        ph2 += inc2;
        // One subtraction is enough because the phase grows by less than a cycle per sample.
        if (ph1 >= 1.0)
            ph1 -= 1.0;
        if (ph2 >= 1.0)
            ph2 -= 1.0;
        lp1 = a + lpA * (lp1 - a);
        lp2 = b + lpA * (lp2 - b);
        const float g = float(env) * n.gain;
        mix.add(f, lp1 * g, panA, 0.55f);
        mix.add(f, lp2 * g, panB, 0.55f);
    }
}

// Electric piano: two-operator FM with a decaying index, a bell-like tine on top.
void renderEPiano(Mix& mix, const Note& n) {
    const double hz = midiToHz(n.midi);
    const double release = 0.3;
    const std::size_t begin = frameAt(n.start);
    // The held part is capped at 3 seconds, whatever length the note asks for.
    const std::size_t end = std::min(mix.frames(), frameAt(n.start + std::min(n.length, 3.0) + release));
    double ph = 0;
    const double inc = hz / kRate;
    Decay indexDecay(0.35), bodyDecay(1.5), attack(0.003), tineDecay(0.12);
    const Pan pan(n.pan);
    for (std::size_t f = begin; f < end; ++f) {
        const double t = double(f - begin) / kRate;
        // The modulation index falls from 1.72 toward 0.12, so a note starts bright and turns
        // mellow.
        const double index = 1.6 * indexDecay.next() + 0.12;
        double env = bodyDecay.next() * (1.0 - attack.next());
        if (t > n.length)
            env *= std::max(0.0, 1.0 - (t - n.length) / release);
        // The index is in radians but sine() takes cycles, hence the division by 2 pi.
        const float body = sine(ph + index * sine(ph) / (2 * kPi));
        const float tine = sine(ph * 4.0) * float(0.12 * tineDecay.next());
        ph += inc;
        mix.add(f, (body + tine) * float(env) * n.gain, pan, 0.3f);
    }
}

// Plucked string (Karplus-Strong): a burst of soft noise ringing in a short delay line.
void renderPluck(Mix& mix, const Note& n, Random& rnd, float brightness = 0.5f) {
    const double hz = midiToHz(n.midi);
    // The length of the delay line sets the pitch and must be a whole number of samples: 440 Hz at
    // 44100 samples a second would give 100. The lower bound of 2 keeps the averaging of two
    // neighbours meaningful.
    const int period = std::max(2, int(std::lround(kRate / hz)));
    std::vector<float> line(static_cast<std::size_t>(period));
    float lp = 0;
    for (float& s : line) {
        const float x = rnd.noise();
        // Smooths the noise before it rings: brightness near 1 leaves it sharp, near 0 makes the
        // pluck dull.
        lp = lp + brightness * (x - lp);
        s = lp;
    }
    const double ring = std::min(n.length + 0.4, 2.5);
    const std::size_t begin = frameAt(n.start);
    const std::size_t end = std::min(mix.frames(), frameAt(n.start + ring));
    const std::size_t fadeFrom = frameAt(n.start + ring - 0.15);
    std::size_t idx = 0;
    const Pan pan(n.pan);
    for (std::size_t f = begin; f < end; ++f) {
        const std::size_t nextIdx = idx + 1 == line.size() ? 0 : idx + 1;
        const float out = line[idx];
        // Averaging neighbours wears down high overtones faster than low ones, as on a real
        // string. The two weights add up to 0.997, so even the lowest tone loses a little on each
        // trip round the line.
        line[idx] = 0.4985f * (line[idx] + line[nextIdx]);
        idx = nextIdx;
        float g = n.gain;
        // A straight fade over the last 0.15 seconds, so the string does not end in a click.
        if (f >= fadeFrom)
            g *= float(end - f) / float(std::max<std::size_t>(1, end - fadeFrom));
        mix.add(f, out * g, pan, 0.4f);
    }
}

void renderBass(Mix& mix, const Note& n) {
    const double hz = midiToHz(n.midi);
    const double release = 0.12;
    const std::size_t begin = frameAt(n.start);
    const std::size_t end = std::min(mix.frames(), frameAt(n.start + n.length + release));
    double ph = 0;
    const double inc = hz / kRate;
    Decay attack(0.008), decay(0.5);
    const Pan pan(n.pan);
    for (std::size_t f = begin; f < end; ++f) {
        const double t = double(f - begin) / kRate;
        // The level settles toward 45 percent instead of zero, so a long bass note keeps sounding
        // until its release.
        double env = (1.0 - attack.next()) * (0.45 + 0.55 * decay.next());
        if (t > n.length)
            env *= std::max(0.0, 1.0 - (t - n.length) / release);
        const float s = sine(ph) + 0.28f * sine(2 * ph) + 0.08f * sine(3 * ph);
        ph += inc;
        mix.add(f, s * float(env) * n.gain, pan, 0.05f);
    }
}

// Bell: FM with a harmonic ratio and a slowly closing index.
void renderBell(Mix& mix, const Note& n) {
    const double hz = midiToHz(n.midi);
    // Rings for at least 1.8 seconds, so short melody notes run into each other.
    const double ring = std::max(n.length, 1.8);
    const std::size_t begin = frameAt(n.start);
    const std::size_t end = std::min(mix.frames(), frameAt(n.start + ring));
    double ph = 0;
    const double inc = hz / kRate;
    Decay indexDecay(0.5), decay(1.1), attack(0.004);
    const Pan pan(n.pan);
    for (std::size_t f = begin; f < end; ++f) {
        const double index = 1.1 * indexDecay.next() + 0.05;
        double env = decay.next() * (1.0 - attack.next());
        // Brings the last tenth of a second down to zero, also where the end of the mix cuts the
        // bell short.
        env *= std::min(1.0, double(end - f) / (0.1 * kRate));
        const float s = sine(ph + index * sine(2.0 * ph) / (2 * kPi));
        ph += inc;
        mix.add(f, s * float(env) * n.gain, pan, 0.6f);
    }
}

void renderKick(Mix& mix, double start, float gain) {
    const std::size_t begin = frameAt(start);
    const std::size_t end = std::min(mix.frames(), frameAt(start + 0.45));
    double ph = 0;
    Decay sweep(0.035), decay(0.2), attack(0.002);
    const Pan center(0.0f);
    for (std::size_t f = begin; f < end; ++f) {
        // The pitch drops from 121 Hz toward 46 Hz, mostly within the first tenth of a second,
        // which makes the thump. The phase is summed up sample by sample because the frequency
        // changes; multiplying time by the current frequency would distort the sweep.
        const double hz = 46.0 + 75.0 * sweep.next();
        ph += hz / kRate;
        const double env = decay.next() * (1.0 - attack.next());
        mix.add(f, sine(ph) * float(env) * gain, center, 0.05f);
    }
}

void renderHat(Mix& mix, Random& rnd, double start, float gain, float pan) {
    const std::size_t begin = frameAt(start);
    const std::size_t end = std::min(mix.frames(), frameAt(start + 0.09));
    float prev = 0;
    Decay decay(0.022);
    const Pan where(pan);
    for (std::size_t f = begin; f < end; ++f) {
        const float x = rnd.noise();
        const float hp = x - prev; // a crude high-pass keeps the hiss airy
        prev = x;
        mix.add(f, hp * float(decay.next()) * gain, where, 0.1f);
    }
}

void renderSnare(Mix& mix, Random& rnd, double start, float gain) {
    const std::size_t begin = frameAt(start);
    const std::size_t end = std::min(mix.frames(), frameAt(start + 0.35));
    float lp = 0;
    double ph = 0;
    Decay noiseDecay(0.09), toneDecay(0.05);
    const Pan where(0.1f);
    for (std::size_t f = begin; f < end; ++f) {
        const float x = rnd.noise();
        lp = lp + 0.35f * (x - lp);
        ph += 185.0 / kRate;
        // The rattle is low-passed noise and the body a 185 Hz tone that dies away sooner than the
        // noise.
        const float s = lp * float(0.8 * noiseDecay.next()) + sine(ph) * float(0.45 * toneDecay.next());
        mix.add(f, s * gain, where, 0.25f);
    }
}

// Vinyl: sparse soft clicks over a very low rumble.
void renderCrackle(Mix& mix, Random& rnd) {
    float brown = 0;
    float click = 0;
    for (std::size_t f = 0; f < mix.frames(); ++f) {
        // A leaky running sum of noise: each step keeps 99.5 percent of the old value, which
        // leaves mainly low frequencies and stops it from drifting away.
        brown = 0.995f * brown + 0.02f * rnd.noise();
        // About one click in 2600 frames, of random size and sign; the factor 0.82 below fades it
        // within a few dozen frames.
        if (rnd.below(2600) == 0)
            click = float(0.02 + 0.05 * rnd.unit()) * (rnd.chance(0.5) ? 1.0f : -1.0f);
        const float v = brown * 0.05f + click;
        click *= 0.82f;
        // Goes to the dry channels only, so the crackle gets no echo or reverb.
        mix.left[f] += v;
        mix.right[f] += v * 0.9f;
    }
}

// Stereo delay (ping-pong) and a small Schroeder reverb over the send bus.
void applyEffects(Mix& mix, double beat) {
    const std::size_t frames = mix.frames();
    // Delay: three quarters of a beat, crossing sides, darkening on each repeat.
    const std::size_t delay = std::max<std::size_t>(1, frameAt(0.75 * beat));
    std::vector<float> dl(delay), dr(delay);
    float lpL = 0, lpR = 0;
    std::size_t di = 0;
    std::vector<float> wetL(frames), wetR(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const float outL = dl[di], outR = dr[di];
        lpL = lpL + 0.45f * (outR - lpL);
        lpR = lpR + 0.45f * (outL - lpR);
        dl[di] = mix.sendL[f] * 0.5f + lpL * 0.38f;
        dr[di] = mix.sendR[f] * 0.5f + lpR * 0.38f;
        if (++di == delay)
            di = 0;
        wetL[f] = outL * 0.45f;
        wetR[f] = outR * 0.45f;
    }
    // Reverb: four damped combs and two all-passes per side, the right side slightly longer
    // (lengths as tuned for 44.1 kHz, scaled to the rate).
    const int combLen[4] = {1116, 1188, 1277, 1356};
    const int apLen[2] = {556, 441};
    for (int side = 0; side < 2; ++side) {
        const std::vector<float>& in = side == 0 ? mix.sendL : mix.sendR;
        std::vector<float>& wet = side == 0 ? wetL : wetR;
        const int spread = side == 0 ? 0 : 23;
        std::vector<std::vector<float>> combs;
        combs.reserve(4);
        std::vector<float> combLp(4, 0.0f);
        std::vector<std::size_t> combIdx(4, 0);
        for (int c = 0; c < 4; ++c)
            combs.emplace_back(std::size_t((combLen[c] + spread) * kRate / 44100), 0.0f);
        std::vector<std::vector<float>> aps;
        aps.reserve(2);
        std::vector<std::size_t> apIdx(2, 0);
        for (int a = 0; a < 2; ++a)
            aps.emplace_back(std::size_t((apLen[a] + spread) * kRate / 44100), 0.0f);
        for (std::size_t f = 0; f < frames; ++f) {
            const float x = in[f] * 0.12f;
            float sum = 0;
            for (int c = 0; c < 4; ++c) {
                std::vector<float>& buf = combs[std::size_t(c)];
                std::size_t& i = combIdx[std::size_t(c)];
                const float y = buf[i];
                combLp[std::size_t(c)] = y * 0.7f + combLp[std::size_t(c)] * 0.3f;
                buf[i] = x + combLp[std::size_t(c)] * 0.84f;
                if (++i == buf.size())
                    i = 0;
                sum += y;
            }
            for (int a = 0; a < 2; ++a) {
                std::vector<float>& buf = aps[std::size_t(a)];
                std::size_t& i = apIdx[std::size_t(a)];
                const float b = buf[i];
                buf[i] = sum + b * 0.5f;
                sum = b - sum;
                if (++i == buf.size())
                    i = 0;
            }
            wet[f] += sum * 0.9f;
        }
    }
    for (std::size_t f = 0; f < frames; ++f) {
        mix.left[f] += wetL[f];
        mix.right[f] += wetR[f];
    }
}

const int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
// Semitones above the tonic; this is the natural minor scale.
const int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};

struct Harmony {
    int root;
    const int* scale;
    // The pitch of scale step `step` (0 = tonic; may be negative or above 6).
    int pitch(int step) const {
        const int octave = (step >= 0 ? step / 7 : -((-step + 6) / 7));
        const int idx = step - octave * 7;
        return root + 12 * octave + scale[idx];
    }
    // The chord on `degree`: root, third, fifth and, with `seventh`, the seventh.
    std::vector<int> chord(int degree, int octaveShift, bool seventh) const {
        std::vector<int> notes;
        notes.reserve(4);
        for (int k = 0; k < (seventh ? 4 : 3); ++k)
            notes.push_back(pitch(degree + 2 * k) + 12 * octaveShift);
        return notes;
    }
    bool inChord(int midi, int degree, bool seventh) const {
        for (int n : chord(degree, 0, seventh))
            if (((midi - n) % 12 + 12) % 12 == 0)
                return true;
        return false;
    }
};

// The melody: two-bar phrases in the form A A' B A, snapped to chord tones on strong beats.
struct Phrase {
    std::vector<double> durations; // beats, summing to 8
    std::vector<int> steps;        // contour: scale steps from the previous note
    std::vector<bool> rests;
};

Phrase makePhrase(Random& rnd, bool slow) {
    // Each row in the three tables adds up to 4 beats, so a first half and an ending fill exactly
    // two bars. New rows must keep that sum, as render() finds a note's bar by dividing its beat
    // by 4.
    static const std::vector<std::vector<double>> fast = {{1, 1, 2},        {2, 1, 1},        {1.5, 0.5, 2},
                                                          {0.5, 0.5, 1, 2}, {1, 0.5, 0.5, 2}, {1, 1, 1, 1}};
    static const std::vector<std::vector<double>> calm = {{2, 2}, {3, 1}, {1, 1, 2}, {4}};
    static const std::vector<std::vector<double>> endings = {{2, 2}, {1, 3}, {4}, {1, 1, 2}};
    Phrase p;
    const auto& bank = slow ? calm : fast;
    for (double d : bank[std::size_t(rnd.below(int(bank.size())))])
        p.durations.push_back(d);
    for (double d : endings[std::size_t(rnd.below(int(endings.size())))])
        p.durations.push_back(d);
    for (std::size_t i = 0; i < p.durations.size(); ++i) {
        // Single steps are listed twice in each direction, so the tune moves more by step than by
        // leap. The 9 below is the size of this list.
        static const int moves[] = {-2, -1, -1, 0, 1, 1, 2, 3, -3};
        p.steps.push_back(moves[rnd.below(9)]);
        // The first and last notes are not rests, and for them no random number is drawn.
        p.rests.push_back(i > 0 && i + 1 < p.durations.size() && rnd.chance(0.1));
    }
    return p;
}
} // namespace

std::string VTSongSynth::Params::fingerprint() const {
    // Covers the sample rate and each parameter that render() reads. Nothing ties the leading
    // label to the code, so a change to the sound leaves the text as it was unless the label is
    // edited as well.
    std::ostringstream out;
    out << "synth-v4 rate=" << kRate << " style=" << int(style) << " root=" << rootMidi << " minor=" << minor
        << " bpm=" << bpm << " seed=" << seed << " seconds=" << seconds << " prog=";
    for (int d : progression)
        out << d << ',';
    return out.str();
}

std::vector<std::int16_t> VTSongSynth::render(const Params& p) {
    const double seconds = std::max(1.0, p.seconds);
    const std::size_t frames = frameAt(seconds);
    Mix mix(frames);
    Random rnd(p.seed * 2654435761u + 17u);

    const Harmony harmony{p.rootMidi, p.minor ? kMinor : kMajor};
    const std::vector<int> progression = p.progression.empty() ? std::vector<int>{0, 4, 5, 3} : p.progression;
    const double beat = 60.0 / std::clamp(p.bpm, 40.0, 180.0);
    const double bar = 4 * beat;
    const int bars = std::max(1, int(std::ceil(seconds / bar)));
    const bool sevenths = p.style == Style::LoFi || p.style == Style::Ballad;
    const bool slowMelody = p.style == Style::Ambient || p.style == Style::Ballad;
    const double swing = p.style == Style::LoFi ? 0.62 : 0.5; // where the off-beat eighth falls

    auto degreeOf = [&](int b) {
        return b == bars - 1 && bars > 2 ? 0 : progression[std::size_t(b) % progression.size()];
    };
    auto eighth = [&](double barStart, int k) {
        // NOLINTNEXTLINE(bugprone-integer-division): k / 2 counts whole beats
        return barStart + (k / 2) * beat + (k % 2) * swing * beat;
    };
    const double lastNoteTime = seconds - 2.0; // nothing new starts in the closing fade

    Phrase phraseA = makePhrase(rnd, slowMelody);
    Phrase phraseB = makePhrase(rnd, slowMelody);
    int melodyPitch = harmony.pitch(7 + 2);

    for (int b = 0; b < bars; ++b) {
        const double t0 = b * bar;
        const int degree = degreeOf(b);
        const bool last = b == bars - 1;

        // Pad: every bar; ambient pieces hold longer, other styles leave the pad quieter later on.
        for (int note : harmony.chord(degree, 0, sevenths)) {
            const float g = p.style == Style::Ambient ? 0.075f : (b == 0 ? 0.06f : 0.045f);
            renderPad(mix, {t0, bar, double(note), g, 0.0f}, p.style == Style::Ambient ? 1.2 : 0.5);
        }
        if (t0 > lastNoteTime)
            continue;

        // Bass.
        const int bassNote = harmony.pitch(degree) - 24;
        if (b >= 1) {
            switch (p.style) {
            case Style::Ambient:
            case Style::Dreamy:
                renderBass(mix, {t0, bar * 0.9, double(bassNote), 0.22f, 0.0f});
                break;
            case Style::Ballad:
                renderBass(mix, {t0, 2 * beat * 0.9, double(bassNote), 0.24f, 0.0f});
                renderBass(mix, {t0 + 2 * beat, 2 * beat * 0.9, double(bassNote), 0.2f, 0.0f});
                break;
            case Style::LoFi:
                renderBass(mix, {t0, beat * 1.4, double(bassNote), 0.26f, 0.0f});
                renderBass(mix, {eighth(t0, 3), beat * 0.4, double(bassNote), 0.18f, 0.0f});
                renderBass(mix,
                           {t0 + 2 * beat, beat * 1.8, double(harmony.pitch(degree + 4) - 24), 0.22f, 0.0f});
                break;
            case Style::Folk:
                renderBass(mix, {t0, beat * 0.9, double(bassNote), 0.24f, 0.0f});
                renderBass(mix,
                           {t0 + 2 * beat, beat * 0.9, double(harmony.pitch(degree + 4) - 24), 0.2f, 0.0f});
                break;
            case Style::Pop:
                for (int q = 0; q < 4; ++q)
                    renderBass(mix,
                               {t0 + q * beat, beat * 0.8, double(bassNote), q == 0 ? 0.26f : 0.19f, 0.0f});
                break;
            }
        }

        // Accompaniment.
        if (b >= 1 || p.style == Style::Folk) {
            const std::vector<int> tones = harmony.chord(degree, 1, sevenths);
            switch (p.style) {
            case Style::Dreamy: {
                static const int order[8] = {0, 1, 2, 3, 2, 1, 0, 1};
                for (int k = 0; k < 8; ++k) {
                    const int idx = order[k] % 4;
                    const int midi = idx < int(tones.size()) ? tones[std::size_t(idx)] : tones[0] + 12;
                    renderPluck(mix, {eighth(t0, k), beat * 0.5, double(midi), 0.16f, k % 2 ? 0.35f : -0.35f},
                                rnd, 0.45f);
                }
                break;
            }
            case Style::Folk: {
                static const int order[8] = {0, 2, 1, 2, 0, 2, 1, 3};
                for (int k = 0; k < 8; ++k) {
                    const int idx = order[k];
                    const int midi = idx < int(tones.size()) ? tones[std::size_t(idx)] - 12 : tones[0];
                    renderPluck(mix, {eighth(t0, k), beat * 0.5, double(midi), 0.2f, 0.2f}, rnd, 0.6f);
                }
                break;
            }
            case Style::Ballad:
                for (int hit : {0, 2})
                    for (int midi : tones)
                        renderEPiano(mix, {t0 + hit * beat, beat * 1.9, double(midi - 12), 0.07f, -0.15f});
                break;
            case Style::LoFi:
                for (double at : {0.0, 1.5})
                    for (int midi : tones)
                        renderEPiano(mix, {t0 + at * beat + (at > 0 ? (swing - 0.5) * beat : 0.0),
                                           beat * (at > 0 ? 2.2 : 1.3), double(midi - 12), 0.065f, -0.2f});
                break;
            case Style::Pop:
                for (int k = 1; k < 8; k += 2)
                    for (int midi : tones)
                        renderEPiano(mix, {eighth(t0, k), beat * 0.4, double(midi - 12), 0.05f, -0.25f});
                break;
            case Style::Ambient:
                for (int q = 0; q < 4; ++q)
                    if (rnd.chance(0.35)) {
                        const int midi = tones[std::size_t(rnd.below(int(tones.size())))] + 12;
                        renderBell(mix, {t0 + q * beat, 2 * beat, double(midi), 0.07f, rnd.noise() * 0.6f});
                    }
                break;
            }
        }

        // Melody, in two-bar phrases A A' B A, resting two bars out of eight.
        const int melodyBar = b - 2;
        if (p.style != Style::Ambient && melodyBar >= 0 && !last && (melodyBar % 8) < 6 &&
            melodyBar % 2 == 0 && t0 + bar < lastNoteTime) {
            const int phraseIndex = (melodyBar / 2) % 4;
            const Phrase& phrase = phraseIndex == 2 ? phraseB : phraseA;
            double at = 0; // beats from t0
            for (std::size_t i = 0; i < phrase.durations.size(); ++i) {
                const double start = t0 + at * beat;
                const int barOfNote = b + int(at / 4);
                const int chordDegree = degreeOf(std::min(barOfNote, bars - 1));
                // Walk the contour in scale steps; A' varies the second half a little.
                int step = phrase.steps[i];
                if (phraseIndex == 1 && i >= phrase.durations.size() / 2)
                    step = -step;
                int candidate = melodyPitch;
                for (int s = 0; s < std::abs(step); ++s) {
                    int next = candidate + (step > 0 ? 1 : -1);
                    while (true) {
                        const int rel = ((next - harmony.root) % 12 + 12) % 12;
                        bool inScale = false;
                        for (int k = 0; k < 7; ++k)
                            inScale = inScale || harmony.scale[k] == rel;
                        if (inScale)
                            break;
                        next += step > 0 ? 1 : -1;
                    }
                    candidate = next;
                }
                const bool strong = std::fmod(at, 2.0) < 1e-6;
                if (strong) {
                    for (int off : {0, -1, 1, -2, 2, -3, 3, -4, 4})
                        if (harmony.inChord(candidate + off, chordDegree, false)) {
                            candidate += off;
                            break;
                        }
                }
                const int low = harmony.root + 7, high = harmony.root + 26;
                while (candidate < low)
                    candidate += 12;
                while (candidate > high)
                    candidate -= 12;
                melodyPitch = candidate;
                const double len = phrase.durations[i] * beat;
                if (!phrase.rests[i] && start < lastNoteTime) {
                    const float gain = float(0.13 * (0.9 + 0.2 * rnd.unit()));
                    const Note n{start, len * 0.92, double(candidate), gain, 0.12f};
                    switch (p.style) {
                    case Style::Dreamy:
                    case Style::Ballad:
                        renderBell(mix, {n.start, n.length, n.midi, gain * 0.9f, n.pan});
                        break;
                    case Style::LoFi:
                    case Style::Folk:
                        renderEPiano(mix, {n.start, n.length, n.midi, gain * 0.85f, n.pan});
                        break;
                    case Style::Pop:
                        renderPluck(mix, n, rnd, 0.7f);
                        renderBell(mix, {n.start, n.length, n.midi + 12, gain * 0.25f, n.pan});
                        break;
                    case Style::Ambient:
                        break;
                    }
                }
                at += phrase.durations[i];
            }
        }

        // Drums.
        if (b >= 2 && !last) {
            switch (p.style) {
            case Style::LoFi:
                renderKick(mix, t0, 0.4f);
                renderKick(mix, eighth(t0, 5), 0.3f);
                renderSnare(mix, rnd, t0 + beat, 0.12f);
                renderSnare(mix, rnd, t0 + 3 * beat, 0.12f);
                for (int k = 0; k < 8; ++k)
                    renderHat(mix, rnd, eighth(t0, k), k % 2 ? 0.025f : 0.04f, 0.3f);
                break;
            case Style::Pop:
                renderKick(mix, t0, 0.45f);
                renderKick(mix, t0 + 2 * beat, 0.4f);
                renderKick(mix, eighth(t0, 5), 0.25f);
                renderSnare(mix, rnd, t0 + beat, 0.14f);
                renderSnare(mix, rnd, t0 + 3 * beat, 0.14f);
                for (int k = 0; k < 8; ++k)
                    renderHat(mix, rnd, eighth(t0, k), 0.035f, -0.3f);
                break;
            case Style::Ballad:
                renderKick(mix, t0, 0.25f);
                break;
            default:
                break;
            }
        }
    }
    if (p.style == Style::LoFi)
        renderCrackle(mix, rnd);
    applyEffects(mix, beat);

    // Master: remove any offset, fade in and out, normalise a little below full scale.
    float dcL = 0, dcR = 0, peak = 1e-6f;
    const double fadeIn = std::min(0.3, seconds * 0.1);
    const double fadeOut = std::min(2.5, seconds * 0.3);
    for (std::size_t f = 0; f < frames; ++f) {
        dcL += 0.0005f * (mix.left[f] - dcL);
        dcR += 0.0005f * (mix.right[f] - dcR);
        const double t = double(f) / kRate;
        double g = smoothStep(t / fadeIn);
        if (t > seconds - fadeOut)
            g *= 0.5 * (1 + std::cos(kPi * std::clamp((t - (seconds - fadeOut)) / fadeOut, 0.0, 1.0)));
        mix.left[f] = float((mix.left[f] - dcL) * g);
        mix.right[f] = float((mix.right[f] - dcR) * g);
        peak = std::max({peak, std::fabs(mix.left[f]), std::fabs(mix.right[f])});
    }
    const float scale = 0.89f / peak * 32767.0f;
    std::vector<std::int16_t> pcm(frames * kChannels);
    for (std::size_t f = 0; f < frames; ++f) {
        pcm[2 * f] = std::int16_t(std::lround(std::clamp(mix.left[f] * scale, -32767.0f, 32767.0f)));
        pcm[2 * f + 1] = std::int16_t(std::lround(std::clamp(mix.right[f] * scale, -32767.0f, 32767.0f)));
    }
    return pcm;
}
