#include "platform/gst/VTGstPipelinePreparation.h"

#include <gio/gio.h>
#include <gst/gst.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// playbin's GstPlayFlags: render audio, volume in software when the sink has none of its own.
// Video, subtitles and visualisation stay off: a radio needs none of them.
constexpr guint kPlayFlagAudio = 0x02;
constexpr guint kPlayFlagSoftVolume = 0x10;

// What the first song needs beyond playbin itself: its HTTP source first (the audio request waits
// for it), then the type finders and the MP3 chain. Loading them here keeps the dynamic loader out
// of the first song's path; a name this machine lacks is skipped.
const char* const kSourceFeature = "souphttpsrc";
const char* const kDecodeFeatures[] = {"typefind",     "id3demux",      "mpegaudioparse", "mpg123audiodec",
                                       "audioconvert", "audioresample", "volume"};

// decodebin's GstAutoplugSelectResult (gst/playback, no public header).
constexpr int kAutoplugTry = 0;
constexpr int kAutoplugSkip = 2;

bool klassHas(const gchar* klass, const char* word) {
    // Klass words are separated by '/': "Codec/Decoder/Audio".
    const std::size_t length = std::strlen(word);
    for (const gchar* at = klass; (at = std::strstr(at, word)); at += length) {
        const bool starts = at == klass || at[-1] == '/';
        const bool ends = at[length] == '\0' || at[length] == '/';
        if (starts && ends)
            return true;
    }
    return false;
}

// Streams that are no audio by their type: pictures and text (a page, a subtitle, words a speech
// synthesiser would read aloud). Nothing is plugged for them, not even a demuxer (libav's takes
// GIF pictures). Video streams need no rule here: only video elements take them.
bool isNotAudio(GstCaps* caps) {
    const GstStructure* structure =
        caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    if (!structure)
        return false;
    const gchar* type = gst_structure_get_name(structure);
    for (const char* prefix : {"image/", "text/", "subpicture/", "application/x-subtitle", "closedcaption/"})
        if (g_str_has_prefix(type, prefix))
            return true;
    return false;
}

// What decodebin may plug for a radio: audio decoders and parsers, and demuxers of containers
// and tags. Video, image and subtitle elements stay out, and so do adaptive demuxers (an HLS or
// DASH list would make them fetch addresses the service never named).
bool isAudioFactory(GstElementFactory* factory) {
    const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    if (!klass)
        return false;
    const bool audio = klassHas(klass, "Audio");
    if (klassHas(klass, "Decoder") || klassHas(klass, "Parser"))
        return audio;
    if (klassHas(klass, "Demuxer"))
        return !klassHas(klass, "Adaptive") && !klassHas(klass, "Video") && !klassHas(klass, "Image") &&
               !klassHas(klass, "Subtitle");
    return false;
}

// Runs on a streaming thread after playbin's own choice (the signal asks its handlers in turn
// while they answer "try"): refuses what is not audio before its plugin is loaded. A stream with
// nothing left to plug fails as decodebin's missing-plugin error.
int selectAudioOnly(GstElement*, GstPad*, GstCaps* caps, GstElementFactory* factory, gpointer) {
    if (isNotAudio(caps) || !isAudioFactory(factory))
        return kAutoplugSkip;
    return kAutoplugTry;
}

// playbin makes its decodebins as streams come (inside uridecodebin); each gets the filter.
void onElementSetup(GstElement*, GstElement* element, gpointer) {
    if (std::strcmp(G_OBJECT_TYPE_NAME(element), "GstDecodeBin") != 0)
        return;
    const auto handler = reinterpret_cast<gpointer>(&selectAudioOnly);
    if (!g_signal_handler_find(element, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, handler, nullptr))
        g_signal_connect(element, "autoplug-select", G_CALLBACK(&selectAudioOnly), nullptr);
}

// Type finding asks every type finder in the registry about a stream none of them names at the
// highest probability: a stream of no known type (undecodable bytes) made it load libav for its
// "avtype_*" finders (libavcodec, libavformat, libavfilter: some 30 MiB mapped for the rest of
// the run) and subparse for its subtitle finder. The base set ("typefindfunctions", loaded for
// every stream) names every audio type a radio sends; the others are dropped from this process's
// registry once, before the first stream (the registry file on disk stays as it is).
void keepBaseTypeFinders() {
    static std::once_flag once;
    std::call_once(once, [] {
        GstRegistry* registry = gst_registry_get();
        GList* finders = gst_registry_get_feature_list(registry, GST_TYPE_TYPE_FIND_FACTORY);
        for (GList* at = finders; at; at = at->next) {
            auto* feature = GST_PLUGIN_FEATURE(at->data);
            const gchar* plugin = gst_plugin_feature_get_plugin_name(feature);
            if (!plugin || std::strcmp(plugin, "typefindfunctions") != 0)
                gst_registry_remove_feature(registry, feature);
        }
        gst_plugin_feature_list_free(finders);
    });
}

struct State {
    std::mutex mutex;
    std::condition_variable readyChanged;
    std::thread thread;
    bool started = false;
    bool ready = false; // the playbin and the source are prepared (the decoders may still load)
    GstElement* playbin = nullptr;
    QString sinkError;
};

State& state() {
    // Never destroyed: a process that ends early (a link handed to the running instance, --help)
    // may leave while the preparation still runs.
    static State* s = new State;
    return *s;
}

void loadFeature(const char* name) {
    if (GstPluginFeature* feature = GST_PLUGIN_FEATURE(gst_element_factory_find(name))) {
        if (GstPluginFeature* loaded = gst_plugin_feature_load(feature))
            gst_object_unref(loaded);
        gst_object_unref(feature);
    }
}

// The threads below each allocate megabytes in small pieces (the certificates alone: some 70 000
// allocations, 4 MiB live). glibc grows a thread's arena by the page, each step an mprotect that
// holds the process's address-space lock for writing; the dynamic loader on the main thread needs
// that lock for every library the desktop maps, and every thread for its page faults. Growing the
// arena in a few large steps first (the freed pages go back to the system, the arena keeps their
// permissions) leaves about one call per 64 KiB instead of one per page.
void growThreadArena(std::size_t bytes) {
    constexpr std::size_t kStep = 64 * 1024; // below the mmap threshold, so the arena serves it
    std::vector<void*> blocks;
    blocks.reserve(bytes / kStep + 1);
    for (std::size_t grown = 0; grown < bytes; grown += kStep)
        blocks.push_back(std::malloc(kStep));
    for (void* block : blocks)
        std::free(block);
}

constexpr std::size_t kCertificateArenaBytes = 4u << 20;
constexpr std::size_t kPreparationArenaBytes = 2u << 20;

// The HTTP source's first session loads GIO's TLS backend with the system's certificates (tens of
// milliseconds of parsing, even for http addresses) and the proxy resolver (modules, and the
// desktop's proxy settings over D-Bus); done here, that one-time work leaves the first song's path.
void warmTlsDatabase() {
    growThreadArena(kCertificateArenaBytes);
    if (GTlsDatabase* database = g_tls_backend_get_default_database(g_tls_backend_get_default()))
        g_object_unref(database);
}

void warmProxyResolver() {
    if (GProxyResolver* resolver = g_proxy_resolver_get_default())
        if (gchar** proxies = g_proxy_resolver_lookup(resolver, "http://127.0.0.1/", nullptr, nullptr))
            g_strfreev(proxies);
}

void prepare() {
    growThreadArena(kPreparationArenaBytes);
    // The certificates need nothing of GStreamer: they load beside its initialisation, which
    // takes about as long.
    std::thread certificates(&warmTlsDatabase);
    QString sinkError;
    GstElement* playbin = VTGstPipelinePreparation::makePlaybin(&sinkError);
    loadFeature(kSourceFeature);
    warmProxyResolver();
    certificates.join();
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        s.playbin = playbin;
        s.sinkError = sinkError;
        s.ready = true;
    }
    s.readyChanged.notify_all();
    // The first song may be loading already; these are needed only once its audio arrives.
    for (const char* name : kDecodeFeatures)
        loadFeature(name);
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
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.readyChanged.wait(lock, [&] { return !s.started || s.ready; });
    GstElement* playbin = std::exchange(s.playbin, nullptr);
    if (sinkError)
        *sinkError = playbin ? s.sinkError : QString();
    return playbin;
}

void VTGstPipelinePreparation::discard() {
    State& s = state();
    std::thread thread;
    {
        std::lock_guard lock(s.mutex);
        thread = std::move(s.thread);
    }
    if (thread.joinable())
        thread.join();
    if (GstElement* playbin = take(nullptr))
        gst_object_unref(playbin);
}

GstElement* VTGstPipelinePreparation::makePlaybin(QString* sinkError) {
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    keepBaseTypeFinders();
    GstElement* made = gst_element_factory_make("playbin", "vantle-player");
    if (!made)
        return nullptr;
    GstElement* playbin = GST_ELEMENT(gst_object_ref_sink(made));
    g_object_set(playbin, "flags", kPlayFlagAudio | kPlayFlagSoftVolume, "volume", 1.0, nullptr);
    g_signal_connect(playbin, "element-setup", G_CALLBACK(&onElementSetup), nullptr);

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
