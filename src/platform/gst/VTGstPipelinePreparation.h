#pragma once
// Gets GStreamer ready before the first song is known: initialises it, loads its plugin registry,
// builds the playbin the player will use, and loads the plugins the first stream needs (the HTTP
// source and the MP3 chain), all on a background thread, so the first song's audio request leaves
// as soon as the song is there.
//
// start() may be called as early as the process likes (later calls do nothing); the first
// VTGstMediaPlayer takes the prepared playbin, waiting for the preparation if it still runs.
// Without start(), players build their playbin themselves. Thread-safe.

#include "base/VTExport.h"

#include <QString>

typedef struct _GstElement GstElement;

class VANTLE_EXPORT VTGstPipelinePreparation {
public:
    // Starts the preparation on its own thread.
    static void start();
    // The prepared playbin (the caller owns the reference), or null when none was prepared or it
    // was taken before; waits until the playbin and the HTTP source are ready (the decoders may
    // still be loading). `sinkError` gets the reason when $VANTLE_AUDIO_SINK was unusable.
    static GstElement* take(QString* sinkError);
    // Waits for the preparation to end and drops a playbin nobody took (at exit).
    static void discard();

    // A playbin for audio only, its sink from $VANTLE_AUDIO_SINK when set (else the default
    // sink); null when GStreamer has no playbin. Initialises GStreamer when needed. Its decoding
    // plugs audio decoders, audio parsers and demuxers only, and only the base type finders name
    // streams: a stream of any other kind (a text page, a picture, video alone, bytes of no known
    // type) fails to load without a plugin loaded to look at it.
    static GstElement* makePlaybin(QString* sinkError);
};
