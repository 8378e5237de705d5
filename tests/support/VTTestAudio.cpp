/*
 * Makes sine tones with a GStreamer pipeline and keeps them in two caches: files in the temporary
 * folder and, for mp3(), their bytes in memory. mp3File() checks the arguments, looks for the file
 * and calls encode() when it is missing; mp3() builds on it. One mutex guards both caches.
 */
#include "VTTestAudio.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {
constexpr int kSampleRate = 44100;
constexpr int kSamplesPerBuffer = 441; // 10 ms buffers, so any length to 0.01 s is exact

// Held during encoding too, so two threads asking for the same tone do not both encode it;
// requests for other tones wait as well.
std::mutex cacheMutex;

QString cacheFolder() {
    return QDir::tempPath() + QStringLiteral("/vantle-test-audio");
}

// 1.5 s at 64 kbps becomes "tone-150cs-64k.mp3".
QString cacheName(int centiseconds, int kbps) {
    return QStringLiteral("%1/tone-%2cs-%3k.mp3").arg(cacheFolder()).arg(centiseconds).arg(kbps);
}

// Encodes into a temporary file beside the cache entry, then renames it into place, so a reader in
// another process never sees a half-written file.
bool encode(const QString& target, int centiseconds, int kbps) {
    if (!QDir().mkpath(cacheFolder()))
        return false;
    QTemporaryFile part(target + QStringLiteral(".XXXXXX"));
    part.setAutoRemove(true);
    if (!part.open())
        return false;
    // Closing keeps the file and its name; filesink then writes to it by that name.
    part.close();
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (launcher.isEmpty()) {
        qWarning("VTTestAudio: gst-launch-1.0 not found");
        return false;
    }
    // One buffer lasts one centisecond, so the count is the length: 150 buffers of 441 samples are
    // 66150 samples, or 1.5 s at 44100 Hz.
    const QStringList args = {
        QStringLiteral("-q"),
        QStringLiteral("audiotestsrc"),
        QStringLiteral("num-buffers=%1").arg(centiseconds),
        QStringLiteral("samplesperbuffer=%1").arg(kSamplesPerBuffer),
        QStringLiteral("wave=sine"),
        QStringLiteral("freq=440"),
        QStringLiteral("volume=0.2"),
        QStringLiteral("!"),
        QStringLiteral("audio/x-raw,rate=%1,channels=2").arg(kSampleRate),
        QStringLiteral("!"),
        QStringLiteral("audioconvert"),
        QStringLiteral("!"),
        QStringLiteral("lamemp3enc"),
        QStringLiteral("target=bitrate"),
        QStringLiteral("bitrate=%1").arg(kbps),
        QStringLiteral("cbr=true"),
        QStringLiteral("!"),
        QStringLiteral("filesink"),
        QStringLiteral("location=%1").arg(part.fileName()),
    };
    QProcess gst;
    gst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gst.start(launcher, args);
    // A launcher that fails to start also ends up here, because waitForFinished() then returns
    // false.
    if (!gst.waitForFinished(120000) || gst.exitStatus() != QProcess::NormalExit || gst.exitCode() != 0) {
        qWarning("VTTestAudio: encoding failed (%d)", gst.exitCode());
        gst.kill();
        gst.waitForFinished(1000);
        return false;
    }
    // mp3File() takes any file with content as a finished entry, so an empty result must not be
    // renamed into place.
    if (QFileInfo(part.fileName()).size() <= 0)
        return false;
    // rename(2) replaces atomically: a reader sees the old complete file or the new one.
    if (::rename(QFile::encodeName(part.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return QFile::exists(target);
    part.setAutoRemove(false);
    return true;
}
} // namespace

QString VTTestAudio::mp3File(double seconds, int kbps) {
    // Written as a negation so that NaN is refused along with zero and negative lengths.
    if (!(seconds > 0) || kbps < 8 || kbps > 320) {
        qWarning("VTTestAudio: unsupported length %f s or bit rate %d kbps", seconds, kbps);
        return {};
    }
    // Rounds to whole centiseconds with a minimum of one: 0.004 s rounds to 0 and becomes 1.
    const int centiseconds = std::max(1, static_cast<int>(std::lround(seconds * 100)));
    const QString name = cacheName(centiseconds, kbps);
    std::lock_guard lock(cacheMutex);
    // size() is 0 for a missing file, so missing and empty entries are both encoded.
    if (QFileInfo(name).size() > 0)
        return name;
    return encode(name, centiseconds, kbps) ? name : QString();
}

QByteArray VTTestAudio::mp3(double seconds, int kbps) {
    static QHash<QString, QByteArray> loaded;
    // Called before the lock is taken: mp3File() locks the same mutex, which is not recursive.
    const QString name = mp3File(seconds, kbps);
    if (name.isEmpty())
        return {};
    std::lock_guard lock(cacheMutex);
    auto it = loaded.constFind(name);
    if (it != loaded.constEnd())
        return *it;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    loaded.insert(name, data);
    return data;
}
