// Prints how the record windows behave over a large play record: the record browser over 100 000
// songs (open to first paint, one typed filter letter, memory, the event loop while scrolling with
// covers loading from a local server) and the album window (open to first paint).

#include "base/VTConfig.h"
#include "base/VTLocalized.h"
#include "base/VTSettings.h"
#include "gui/VTDocument.h"
#include "gui/VTDocumentController.h"
#include "gui/VTDocumentWindowController.h"
#include "gui/VTSearchCollectionView.h"
#include "gui/VTSearchPanelController.h"
#include "gui/VTSearchSongModel.h"
#include "record/VTPlayRecordHandler.h"

#include "VTTestServer.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <malloc.h>

namespace {

constexpr int kSongs = 100000;
constexpr int kAlbums = 8000;

double rssMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

void figure(const char* what, double value, const char* unit, const char* goal) {
    std::printf("%-56s %10.1f %s   (goal %s)\n", what, value, unit, goal);
    std::fflush(stdout);
}

// Waits for the next paint of a widget; the elapsed time of timer when it ended.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;
    bool eventFilter(QObject* object, QEvent* event) override {
        // The paint runs right after the filter, within the same dispatch: processEvents returns
        // only once it is done.
        if (event->type() == QEvent::Paint) {
            object->removeEventFilter(this);
            painted = true;
        }
        return false;
    }
};

qint64 untilPainted(QWidget* widget, const std::function<void()>& action,
                    const std::function<bool()>& ready) {
    QElapsedTimer timer;
    timer.start();
    action();
    while (!ready())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    PaintWatch watch(widget);
    widget->update();
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return timer.elapsed();
}

QByteArray coverJpeg() {
    QImage image(300, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(80, 120, 200));
    painter.setPen(Qt::white);
    painter.drawEllipse(QRect(60, 60, 180, 180));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VTLocalized::installTranslations();
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    VTSettings::shared().reopen(home.path() + QStringLiteral("/config/vantle/vantle.conf"));
    const QString folder = home.path() + QStringLiteral("/data/vantle");
    QDir().mkpath(folder);

    // Covers from a local server, a little slow like a real image host.
    VTTestServer server;
    const QByteArray jpeg = coverJpeg();
    server.setHandler(QStringLiteral("/cover"), [&jpeg](const VTRecordedRequest&) {
        VTScriptedAnswer answer = VTScriptedAnswer::json(jpeg);
        answer.contentType = "image/jpeg";
        answer.delayMs = 20;
        return answer;
    });
    for (int i = 0; i < 4; ++i)
        server.answer(
            QStringLiteral("/music/subject/%1").arg(20000 + i),
            VTScriptedAnswer::json("{\"db:attribute\":[{\"@name\":\"singer\",\"$t\":\"Someone\"}]}"));
    VTConfig config = VTConfig::compiledDefaults();
    config.musicDataBase = server.baseUrl();
    VTConfig::setCurrent(config);

    VTPlayRecordHandler store(folder);
    for (int i = 0; i < kSongs; ++i) {
        const QString sid = QString::number(1000000 + i);
        store.addRecordWithDict(
            {{QStringLiteral("sid"), sid},
             {QStringLiteral("ssid"), QStringLiteral("a1b2")},
             {QStringLiteral("aid"), QString::number(20000 + i % kAlbums)},
             {QStringLiteral("title"), QStringLiteral("A song title number %1").arg(i)},
             {QStringLiteral("albumtitle"), QStringLiteral("The album of the songs %1").arg(i % kAlbums)},
             {QStringLiteral("artist"), QStringLiteral("Some Artist & Friends %1").arg(i % 700)},
             {QStringLiteral("picture"), server.baseUrl() + QStringLiteral("/cover?s=%1").arg(i % kAlbums)},
             {QStringLiteral("url"),
              QStringLiteral("http://127.0.0.1:9/subject/%1/").arg(20000 + i % kAlbums)},
             {QStringLiteral("rating_avg"), 4.0},
             {QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1300000000 + i * 60LL, Qt::UTC)}});
    }
    store.save();
    store.addRecordWithMusicInfo({{QStringLiteral("sid"), QStringLiteral("1000000")},
                                  {QStringLiteral("ssid"), QStringLiteral("a1b2")}});

    // The browser's read of the store alone (it runs on the service queue).
    {
        malloc_trim(0);
        const double before = rssMiB();
        QElapsedTimer read;
        read.start();
        const auto table = VTSearchSongModel::readTable(store);
        std::printf("(RSS growth by the table alone: %.1f MiB)\n", rssMiB() - before);
        figure("(reading 100 000 songs into the browser's table, off the main thread)",
               double(read.elapsed()), "ms", "-");
        std::printf("(the table holds %.1f MiB)\n", table->memoryBytes() / 1048576.0);
    }

    // Record browser. The baseline is the settled process as the running program is when the
    // browser opens: Qt's widgets, style and fonts in use (here a window with text that was
    // shown once), and the scraps of the filling above handed back.
    {
        QWidget warm;
        auto* label = new QLabel(QStringLiteral("Warm up 中文 <b>text</b>"), &warm);
        label->setTextFormat(Qt::PlainText);
        new QLineEdit(&warm);
        warm.resize(300, 200);
        warm.show();
        PaintWatch watch(label);
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QCoreApplication::processEvents();
    malloc_trim(0);
    const double rssBefore = rssMiB();
    VTSearchPanelController browser(&store);
    VTSearchCollectionView* grid = browser.collectionview();
    QElapsedTimer whole;
    whole.start();
    const qint64 open = untilPainted(
        grid->viewport(), [&] { browser.showWindow(); },
        [&] { return browser.arrayController()->rowCount() > 0; });
    figure("browser, 100 000 songs: open to first paint of songs", double(open), "ms", "<= 300 ms");
    while (!browser.arrayController()->isLoaded())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    figure("browser: open to the whole record listed", double(whole.elapsed()), "ms", "(none)");
    std::printf("(RSS growth after opening: %.1f MiB)\n", rssMiB() - rssBefore);

    QLineEdit* filter = browser.filterField();
    const qint64 typed = untilPainted(
        grid->viewport(), [&] { QTest::keyClick(filter, Qt::Key_7); }, [] { return true; });
    figure("browser: one typed filter letter to paint", double(typed), "ms", "<= 50 ms");
    const qint64 cleared = untilPainted(
        grid->viewport(), [&] { filter->clear(); }, [] { return true; });
    figure("browser: clearing the filter to paint", double(cleared), "ms", "(none)");

    // Scrolling: a page every frame, top to bottom; a zero timer notes the longest gap between
    // two turns of the event loop.
    std::printf("(RSS growth after filtering: %.1f MiB)\n", rssMiB() - rssBefore);
    QScrollBar* bar = grid->verticalScrollBar();
    qint64 longest = 0;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] { longest = std::max(longest, sinceTurn.restart()); });
    QTimer scroller;
    scroller.setInterval(16);
    int frames = 0;
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        // A quick flick: four screens a frame.
        bar->setValue(bar->value() + 4 * bar->pageStep());
        ++frames;
    });
    QElapsedTimer scrolling;
    scrolling.start();
    probe.start();
    scroller.start();
    while (bar->value() < bar->maximum())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The covers of the last screen arrive.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    scroller.stop();
    probe.stop();
    std::printf("(scrolled %d frames over %.1f s, %d covers asked of the server)\n", frames,
                scrolling.elapsed() / 1000.0, int(server.requestsFor(QStringLiteral("/cover")).size()));
    figure("browser: longest event-loop block while scrolling", double(longest), "ms", "<= 20 ms");
    figure("browser: RSS growth (open, filter, scroll)", rssMiB() - rssBefore, "MiB", "<= 60 MiB");

    // Album window.
    VTDocumentController documents(&store);
    QElapsedTimer albumTimer;
    albumTimer.start();
    documents.openRecordFile(store.recordFileURL());
    VTDocumentWindowController* window = documents.documents().value(0)
                                             ? documents.documents().first()->windowControllers().value(0)
                                             : nullptr;
    if (!window) {
        std::fprintf(stderr, "the album window did not open\n");
        return 1;
    }
    PaintWatch watch(window);
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    figure("album window: open to first paint", double(albumTimer.elapsed()), "ms", "<= 100 ms");
    return 0;
}
