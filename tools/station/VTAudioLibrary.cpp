/*
 * Renders songs to PCM, encodes them on worker threads and keeps the resulting files in memory,
 * keyed by song id and bit rate. prepare() chooses the folder and the format, and prepareWith()
 * does the work: it skips songs already on disk, queues the others, waits for the queue to drain
 * and then loads the files. If the MP3 pass fails, the whole pass is repeated as WAV. file() only
 * looks in memory, so it finds nothing until prepare() has succeeded, and the folder is no longer
 * needed afterwards.
 */
#include "VTAudioLibrary.h"

#include <QCryptographicHash>

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {
// Part of every cache name: a change here makes new files instead of reusing old ones.
constexpr const char* kEncoderSettings = "lamemp3enc cbr engine=fast v1";

// The key depends on the sound and the encoder settings, not on the song id. 20 hex digits keep 80
// bits of the hash, which makes a short file name.
std::string cacheKey(const VTStationSong& song) {
    const std::string text = song.synth.fingerprint() + '|' + kEncoderSettings;
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1)
        .toHex()
        .left(20)
        .toStdString();
}

// Writes the 44-byte header for 16-bit PCM and then the samples. The numbers are put out byte by
// byte, lowest first, because WAV is little-endian.
bool writeWav(const fs::path& path, const std::vector<std::int16_t>& pcm) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    auto u32 = [&](std::uint32_t v) {
        const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff),
                           char((v >> 24) & 0xff)};
        out.write(b, 4);
    };
    auto u16 = [&](std::uint16_t v) {
        const char b[2] = {char(v & 0xff), char((v >> 8) & 0xff)};
        out.write(b, 2);
    };
    const std::uint32_t rate = VTSongSynth::kSampleRate;
    const std::uint16_t channels = VTSongSynth::kChannels;
    const std::uint32_t dataBytes = std::uint32_t(pcm.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 1000 samples are 2000 data bytes, so
    // this field holds 2036 and the file has 2044 bytes.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(channels);
    u32(rate);
    // Bytes per second, then bytes per frame (one sample for each channel), both at 2 bytes a
    // sample.
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (std::int16_t s : pcm) { // little-endian whatever the machine
        const char b[2] = {char(std::uint16_t(s) & 0xff), char((std::uint16_t(s) >> 8) & 0xff)};
        out.write(b, 2);
    }
    return bool(out);
}

// An empty file counts as unreadable, in line with the cache check in prepareWith(), which does
// not accept empty files either.
std::shared_ptr<const std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    auto data = std::make_shared<std::string>(buffer.str());
    if (data->empty())
        return nullptr;
    return data;
}

// Looks up each element that encodeMp3() builds, so a missing plugin is found before any song is
// rendered. The two lists must stay the same.
bool encoderAvailable(std::string* why) {
    GError* err = nullptr;
    if (!gst_init_check(nullptr, nullptr, &err)) {
        *why = std::string("GStreamer does not start: ") + (err ? err->message : "unknown error");
        if (err)
            g_error_free(err);
        return false;
    }
    for (const char* name : {"filesrc", "wavparse", "audioconvert", "lamemp3enc", "filesink"}) {
        GstElementFactory* f = gst_element_factory_find(name);
        if (!f) {
            *why = std::string("GStreamer element ") + name + " is missing (gstreamer1.0-plugins-good)";
            return false;
        }
        // The lookup hands over a reference, which is given back here.
        gst_object_unref(f);
    }
    return true;
}

// Encodes one WAV file to a constant-bit-rate MP3 file. The file names are set as properties,
// never parsed from a pipeline description, so any folder name is safe.
bool encodeMp3(const fs::path& wav, const fs::path& mp3, int kbps, std::string* error) {
    // Blocks the calling worker until the file is written, an error arrives or the time is up.
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* src = gst_element_factory_make("filesrc", nullptr);
    GstElement* parse = gst_element_factory_make("wavparse", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* enc = gst_element_factory_make("lamemp3enc", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (!pipeline || !src || !parse || !convert || !enc || !sink) {
        *error = "cannot create the encoding pipeline";
        for (GstElement* e : {pipeline, src, parse, convert, enc, sink})
            if (e)
                gst_object_unref(e);
        return false;
    }
    g_object_set(src, "location", wav.c_str(), nullptr);
    g_object_set(sink, "location", mp3.c_str(), nullptr);
    // These properties are enumerations, so they are set by the text name of the value. The bit
    // rate set below counts only with the target "bitrate".
    gst_util_set_object_arg(G_OBJECT(enc), "target", "bitrate");
    gst_util_set_object_arg(G_OBJECT(enc), "encoding-engine-quality", "fast");
    g_object_set(enc, "bitrate", kbps, "cbr", TRUE, nullptr);
    // From here on the pipeline owns the elements, so the single unref at the end frees them all.
    gst_bin_add_many(GST_BIN(pipeline), src, parse, convert, enc, sink, nullptr);
    bool ok = gst_element_link_many(src, parse, convert, enc, sink, nullptr);
    if (!ok)
        *error = "cannot link the encoding pipeline";
    if (ok && gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        ok = false;
        *error = "the encoding pipeline does not start";
    }
    if (ok) {
        GstBus* bus = gst_element_get_bus(pipeline);
        // End of stream means that the data has passed through to the file sink. The limit of 120
        // seconds keeps a hung encoder from blocking a worker forever.
        GstMessage* msg = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        if (!msg) {
            ok = false;
            *error = "encoding timed out";
        } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
            GError* err = nullptr;
            gst_message_parse_error(msg, &err, nullptr);
            *error = std::string("encoding failed: ") + (err ? err->message : "unknown error");
            if (err)
                g_error_free(err);
            ok = false;
        }
        if (msg)
            gst_message_unref(msg);
        gst_object_unref(bus);
    }
    // Runs after failures too: a pipeline must be back in the NULL state before its last reference
    // goes, and this also closes the output file.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

// A fixed set of threads working through a queue; jobs may add jobs.
class WorkQueue {
public:
    explicit WorkQueue(int threads) {
        for (int i = 0; i < threads; ++i)
            workers_.emplace_back([this] { run(); });
    }
    // Closing does not drop work: run() returns only when the queue is empty, so jobs still queued
    // are finished before the joins return.
    ~WorkQueue() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        for (auto& t : workers_)
            t.join();
    }
    void add(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            // Counts jobs that are queued or running. A job that adds others raises the count
            // before its own end lowers it, so waitIdle() cannot wake between a song's rendering
            // and its encodings.
            ++pending_;
        }
        wake_.notify_one();
    }
    void waitIdle() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    void run() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs without the lock, so that other workers can go on and the job itself may call
            // add().
            job();
            {
                std::lock_guard lock(mutex_);
                if (--pending_ == 0)
                    idle_.notify_all();
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<std::function<void()>> jobs_;
    int pending_ = 0;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};
} // namespace

// Rounds down to a rate that exists: 320 gives 192, 191 gives 128, and 127 or less gives 64.
int VTAudioLibrary::servedBitRate(int kbps) {
    if (kbps >= 192)
        return 192;
    if (kbps >= 128)
        return 128;
    return 64;
}

// Works the same for WAV, because prepareWith() fills in all three bit rates in either format. The
// caller shares ownership of the data.
std::shared_ptr<const std::string> VTAudioLibrary::file(const std::string& sid, int kbps) const {
    auto it = files_.find(sid);
    if (it == files_.end())
        return nullptr;
    auto f = it->second.find(servedBitRate(kbps));
    return f == it->second.end() ? nullptr : f->second;
}

bool VTAudioLibrary::prepare(const std::vector<VTStationSong>& songs, const Options& options,
                             std::string* error) {
    const auto started = std::chrono::steady_clock::now();
    int threads = options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency());
    // hardware_concurrency() may return 0, and a queue without workers would never become idle.
    threads = std::max(1, threads);

    std::string dir = options.cacheDir;
    bool temporary = false;
    std::error_code ec;
    if (!dir.empty())
        fs::create_directories(dir, ec);
    // A cache folder that cannot be created or is not a folder is no error; a temporary one takes
    // its place.
    if (dir.empty() || ec || !fs::is_directory(dir)) {
        std::string pattern = (fs::temp_directory_path(ec) / "vantle-station-XXXXXX").string();
        // mkdtemp() replaces the X characters in the string itself, so `pattern` then holds the
        // real folder name.
        if (!mkdtemp(pattern.data())) {
            *error = "cannot create a folder for the audio files";
            return false;
        }
        dir = pattern;
        temporary = true;
    }

    std::string why;
    bool mp3 = !options.forceWav && encoderAvailable(&why);
    if (options.forceWav)
        why = "WAV asked for";
    bool ok = prepareWith(songs, dir, mp3, threads, error);
    if (!ok && mp3) {
        // An encoder that is present but fails (a broken plugin) must not leave the station mute.
        why = *error;
        mp3 = false;
        ok = prepareWith(songs, dir, false, threads, error);
    }
    // The contents are in memory by now, so the files can go, after a failure as well.
    if (temporary)
        fs::remove_all(dir, ec);
    // Set only after prepareWith(), which resets the statistics each time it runs.
    stats_.mp3 = mp3;
    stats_.note = mp3 ? std::string() : why;
    stats_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return ok;
}

bool VTAudioLibrary::prepareWith(const std::vector<VTStationSong>& songs, const std::string& dir, bool mp3,
                                 int threads, std::string* error) {
    // Drops whatever a failed MP3 pass had loaded, so that the WAV pass cannot mix the two
    // formats.
    files_.clear();
    stats_ = {};
    stats_.songs = int(songs.size());
    std::mutex mutex;
    std::string firstError;
    std::atomic<int> made{0}, cached{0};

    // A WAV name has no bit rate in it, so all three rates lead to the same file; MP3 names differ
    // by their ending, such as "-64.mp3".
    auto nameOf = [&](const VTStationSong& song, int kbps) {
        const std::string key = cacheKey(song);
        return fs::path(dir) / (mp3 ? key + "-" + std::to_string(kbps) + ".mp3" : key + ".wav");
    };
    // Called from several workers at once. Only the first message is kept, and the other jobs
    // carry on.
    auto fail = [&](const std::string& message) {
        std::lock_guard lock(mutex);
        if (firstError.empty())
            firstError = message;
    };

    {
        WorkQueue queue(threads);
        for (const VTStationSong& song : songs) {
            // All three files must be there and not empty; if one is missing, the song is rendered
            // again and all three are encoded anew.
            bool complete = true;
            for (int kbps : kBitRates)
                complete =
                    complete && fs::exists(nameOf(song, kbps)) && fs::file_size(nameOf(song, kbps)) > 0;
            if (complete) {
                ++cached;
                continue;
            }
            // The job holds a pointer into `songs` and references to locals of this function,
            // which is sound because the queue is drained and joined before they go away.
            queue.add([&, songPtr = &song] {
                const VTStationSong& s = *songPtr;
                const std::vector<std::int16_t> pcm = VTSongSynth::render(s.synth);
                // Neither temporary name equals a finished name, so the cache check cannot take a
                // half-written file for a complete one.
                const fs::path wav = fs::path(dir) / (cacheKey(s) + (mp3 ? ".tmp.wav" : ".wav.tmp"));
                if (!writeWav(wav, pcm)) {
                    fail("cannot write " + wav.string());
                    return;
                }
                if (!mp3) {
                    std::error_code ec;
                    // Any rate would do here, since WAV names ignore it.
                    fs::rename(wav, nameOf(s, 64), ec);
                    if (ec)
                        fail("cannot write " + nameOf(s, 64).string());
                    ++made;
                    return;
                }
                // The three encodings of a song run side by side; the last one removes the WAV.
                auto remaining = std::make_shared<std::atomic<int>>(3);
                for (int kbps : kBitRates) {
                    // Locals of the outer job are copied, since they are gone by the time this one
                    // runs.
                    queue.add([&, wav, kbps, remaining, songPtr] {
                        const fs::path target = nameOf(*songPtr, kbps);
                        // Encodes under another name and renames at the end, so an interrupted run
                        // leaves nothing under the name that the cache check looks for.
                        fs::path partial = target;
                        partial += ".part";
                        std::string message;
                        std::error_code ec;
                        if (encodeMp3(wav, partial, kbps, &message))
                            fs::rename(partial, target, ec);
                        else
                            fail(message);
                        if (ec)
                            fail("cannot write " + target.string());
                        // Failed encodings count down too, so the WAV is removed in any case, and
                        // just one job sees the zero.
                        if (--*remaining == 0) {
                            fs::remove(wav, ec);
                            ++made;
                        }
                    });
                }
            });
        }
        // After this no job is running, so `firstError` can be read without the lock.
        queue.waitIdle();
    }
    if (!firstError.empty()) {
        *error = firstError;
        return false;
    }
    for (const VTStationSong& song : songs) {
        std::shared_ptr<const std::string> wav;
        for (int kbps : kBitRates) {
            // In WAV mode the file is read once per song, and the three entries share one buffer.
            auto data = mp3 ? readFile(nameOf(song, kbps)) : (wav ? wav : readFile(nameOf(song, kbps)));
            if (!data) {
                *error = "cannot read " + nameOf(song, kbps).string();
                return false;
            }
            if (!mp3)
                wav = data; // one WAV file stands for every bit rate
            files_[song.sid][kbps] = data;
        }
    }
    stats_.made = made;
    stats_.fromCache = cached;
    return true;
}
