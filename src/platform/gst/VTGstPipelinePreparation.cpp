#include "platform/gst/VTGstPipelinePreparation.h"

#include <gst/gst.h>

#include <mutex>
#include <thread>

namespace {

// playbin's GstPlayFlags: render audio, volume in software when the sink has none of its own.
// Video, subtitles and visualisation stay off: a radio needs none of them.
constexpr guint kPlayFlagAudio = 0x02;
constexpr guint kPlayFlagSoftVolume = 0x10;

// What the first song needs beyond playbin itself: its HTTP source, the type finders, and the MP3
// chain. Loading them here keeps the dynamic loader out of the first song's path; a name this
// machine lacks is skipped.
const char* const kFirstStreamFeatures[] = {"souphttpsrc",    "typefind",       "id3demux",
                                            "mpegaudioparse", "mpg123audiodec", "audioconvert",
                                            "audioresample",  "volume"};

struct State {
    std::mutex mutex;
    std::thread thread;
    bool started = false;
    GstElement* playbin = nullptr;
    QString sinkError;
};

State& state() {
    static State s;
    return s;
}

void loadFeature(const char* name) {
    if (GstPluginFeature* feature = GST_PLUGIN_FEATURE(gst_element_factory_find(name))) {
        if (GstPluginFeature* loaded = gst_plugin_feature_load(feature))
            gst_object_unref(loaded);
        gst_object_unref(feature);
    }
}

void prepare() {
    QString sinkError;
    GstElement* playbin = VTGstPipelinePreparation::makePlaybin(&sinkError);
    for (const char* name : kFirstStreamFeatures)
        loadFeature(name);
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.playbin = playbin;
    s.sinkError = sinkError;
}

// Joins the preparation thread unless this is it; the caller holds no lock.
void finishPreparation() {
    State& s = state();
    std::thread thread;
    {
        std::lock_guard lock(s.mutex);
        thread = std::move(s.thread);
    }
    if (thread.joinable())
        thread.join();
}

} // namespace

void VTGstPipelinePreparation::start() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.started)
        return;
    s.started = true;
    s.thread = std::thread(&prepare);
}

GstElement* VTGstPipelinePreparation::take(QString* sinkError) {
    finishPreparation();
    State& s = state();
    std::lock_guard lock(s.mutex);
    GstElement* playbin = s.playbin;
    s.playbin = nullptr;
    if (sinkError)
        *sinkError = playbin ? s.sinkError : QString();
    return playbin;
}

void VTGstPipelinePreparation::discard() {
    if (GstElement* playbin = take(nullptr))
        gst_object_unref(playbin);
}

GstElement* VTGstPipelinePreparation::makePlaybin(QString* sinkError) {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    GstElement* made = gst_element_factory_make("playbin", "vantle-player");
    if (!made)
        return nullptr;
    GstElement* playbin = GST_ELEMENT(gst_object_ref_sink(made));
    g_object_set(playbin, "flags", kPlayFlagAudio | kPlayFlagSoftVolume, "volume", 1.0, nullptr);

    const QByteArray sinkDescription = qgetenv("VANTLE_AUDIO_SINK").trimmed();
    if (!sinkDescription.isEmpty()) {
        GError* error = nullptr;
        GstElement* sink = gst_parse_bin_from_description(sinkDescription.constData(), TRUE, &error);
        if (sink && !error) {
            g_object_set(playbin, "audio-sink", sink, nullptr); // playbin sinks the floating ref
        } else {
            if (sinkError)
                *sinkError = QStringLiteral("unusable audio sink \"%1\": %2")
                                 .arg(QString::fromUtf8(sinkDescription),
                                      QString::fromUtf8(error ? error->message : "unknown"));
            if (sink)
                gst_object_unref(gst_object_ref_sink(sink));
        }
        if (error)
            g_error_free(error);
    }
    return playbin;
}
