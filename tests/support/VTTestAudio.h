#pragma once
// MP3 data for tests and the demo station: a soft 440 Hz tone of a given length and constant bit
// rate, made by GStreamer (gst-launch-1.0 with audiotestsrc and lamemp3enc).
//
// Each (seconds, kbps) pair is encoded once per machine: the file is kept in
// "<temp>/vantle-test-audio" and reused, by this process and by later ones. Safe to call from any
// thread. Returns empty data (and warns) when the encoder cannot run.

#include <QByteArray>
#include <QString>

class VTTestAudio {
public:
    // MP3 data, 44.1 kHz stereo, CBR at `kbps` (32..320, as lamemp3enc allows).
    static QByteArray mp3(double seconds, int kbps);
    // The cached file holding the same data; empty when it could not be made.
    static QString mp3File(double seconds, int kbps);
};
