/*
 * Gives a benchmark a session bus and asks the player on that bus for its playback state. When no
 * bus is there, ensure() replaces the process through execvp, so the same program starts over with
 * the same arguments inside dbus-run-session. The variable named by kMarker tells that second run
 * to go straight on, and carries the path of the temporary configuration it has to delete.
 */
#include "VTBenchBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {
const char* kMarker = "VANTLE_BENCH_NO_BUS";
const char* kPrefix = "/tmp/vantle-bench-bus-";
} // namespace

void VTBenchBus::ensure(int argc, char** argv) {
    if (const char* config = std::getenv(kMarker)) {
        // Only a path with our own prefix is deleted, so a marker set by hand to another value
        // just prevents the second start.
        if (std::strncmp(config, kPrefix, std::strlen(kPrefix)) == 0)
            unlink(config); // the bus has read it
        return;
    }
    // An address that is set but empty counts as no bus.
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus && *bus)
        return;
    static char configPath[] = "/tmp/vantle-bench-bus-XXXXXX";
    const int fd = mkstemp(configPath);
    const char config[] =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // The length leaves out the string's closing NUL, which does not belong in the XML.
    if (fd < 0 || write(fd, config, sizeof config - 1) != static_cast<ssize_t>(sizeof config - 1)) {
        std::perror("bus configuration");
        std::exit(1);
    }
    close(fd);
    // "--config-file=" takes 14 of the 16 extra bytes; sizeof configPath already counts the NUL.
    static char configOption[sizeof configPath + 16];
    std::snprintf(configOption, sizeof configOption, "--config-file=%s", configPath);
    std::vector<char*> arguments{const_cast<char*>("dbus-run-session"), configOption,
                                 const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    setenv(kMarker, configPath, 1); // the run inside removes the file
    execvp("dbus-run-session", arguments.data());
    // Reached only when execvp fails, so no inner run will remove the file.
    std::perror("dbus-run-session");
    unlink(configPath);
    std::exit(1);
}

QString VTBenchBus::playbackStatus() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.vantle"), QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps the value in a D-Bus variant, hence the two steps to the string.
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
}
