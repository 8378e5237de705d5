// The floor of a start with a display: a minimal Qt Widgets program that shows a tray icon and
// starts a playbin of the given URI at once, with the sink of $VANTLE_AUDIO_SINK (a pipeline
// description, as Vantle reads it) and whatever rank $GST_PLUGIN_FEATURE_RANK gives. It plays
// until it is stopped (SIGTERM or SIGINT) or the stream ends.
//
// Usage: vantle_tray_floor URI

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <gst/gst.h>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URI\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    QSocketNotifier stop(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, &QApplication::quit);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::darkGreen);
        painter.drawEllipse(pixmap.rect().adjusted(2, 2, -2, -2));
    }
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();

    gst_init(&argc, &argv);
    GstElement* playbin = gst_element_factory_make("playbin", "floor");
    if (!playbin) {
        std::fprintf(stderr, "no playbin\n");
        return 1;
    }
    g_object_set(playbin, "uri", argv[1], nullptr);
    const QByteArray sinkDescription = qgetenv("VANTLE_AUDIO_SINK").trimmed();
    if (!sinkDescription.isEmpty()) {
        GError* error = nullptr;
        GstElement* sink = gst_parse_bin_from_description(sinkDescription.constData(), TRUE, &error);
        if (!sink || error) {
            std::fprintf(stderr, "unusable sink: %s\n", error ? error->message : "unknown");
            return 1;
        }
        g_object_set(playbin, "audio-sink", sink, nullptr);
    }
    gst_element_set_state(playbin, GST_STATE_PLAYING);

    const int status = app.exec();
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    return status;
}
