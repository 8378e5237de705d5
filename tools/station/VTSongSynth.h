#pragma once
// Synthesizes a short piece of music as 16-bit stereo PCM at 32 kHz (plenty for soft synthesized
// timbres, and a third cheaper to make and to encode than 44.1 kHz).
//
// A piece is a chord progression in one key, looped over bars, with layers that enter one after
// another (pad, bass, an arpeggio or chords, a melody, soft drums for some styles), a stereo
// delay and a small reverb, a fade-in and a fade-out that ends on the tonic. The same parameters
// always give the same samples (the random choices come from the seed), so the output can be
// cached by its parameters.

#include <cstdint>
#include <string>
#include <vector>

class VTSongSynth {
public:
    enum class Style { Dreamy, Ballad, LoFi, Folk, Ambient, Pop };

    struct Params {
        Style style = Style::Dreamy;
        int rootMidi = 60;            // the tonic, e.g. 60 for middle C
        bool minor = false;           // natural minor instead of major
        double bpm = 80;              // beats per minute; four beats a bar
        std::vector<int> progression; // scale degrees 0..6, one chord a bar, looped
        std::uint32_t seed = 1;       // drives the melody and the small variations
        double seconds = 30;          // length of the piece

        // A text that names every parameter; equal texts give equal samples.
        std::string fingerprint() const;
    };

    static constexpr int kSampleRate = 32000;
    static constexpr int kChannels = 2;

    // Interleaved stereo samples (left, right, left, ...), normalised a little below full scale.
    static std::vector<std::int16_t> render(const Params& params);
};
