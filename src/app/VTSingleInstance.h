#pragma once
// One running program per user: the first process listens on a local socket in the user's runtime
// folder; a later one hands its link over and exits.
//
// Protocol: the client sends one line of UTF-8 (the link, possibly empty) ending in "\n"; the
// server answers "ok\n" when it took the line and closes the connection without an answer when it
// refuses it (longer than kMaxMessageBytes, not UTF-8, no line within a few seconds, or a peer of
// another user). The socket is created with user-only permissions.
//
// A line "action:<name>" is a command for the running instance (kActions: play-pause, skip, like,
// ban, toggle-panel) rather than a link: links are vantle:// URLs and documents absolute paths,
// so neither starts that way. Unknown names are refused like a bad line.

#include "base/VTExport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QTimer;

class VANTLE_EXPORT VTSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,   // this process listens: it is the running instance
        Forwarded, // another instance took the link: this process should exit 0
        Failed,    // neither: the running instance refused or no socket could be made
    };

    static constexpr qsizetype kMaxMessageBytes = 16 * 1024;
    // Forwarded links are coalesced: the newest of those that arrive within kCoalesceMs wins, and
    // links are handed on at most once per kMinLinkIntervalMs, so a flood of processes (or a
    // script) cannot flood the service with requests. At most kMaxConnections are served at once.
    static constexpr int kCoalesceMs = 300;
    static constexpr int kMinLinkIntervalMs = 1000;
    static constexpr int kMaxConnections = 32;
    static constexpr const char* kActionPrefix = "action:";
    // The command names a later start may send (the command-line options without their "--").
    static const QStringList& actions();

    // $XDG_RUNTIME_DIR/vantle.sock (Qt's runtime location when the variable is unset).
    static QString defaultSocketPath();

    explicit VTSingleInstance(const QString& socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~VTSingleInstance() override;

    // Connects to a running instance and hands it `link`, or else starts listening. Blocks for at
    // most a few seconds; call before the event loop runs.
    Role start(const QString& link);

    // Sends a command to the running instance without ever listening: Forwarded when it took
    // it, Failed when it refused it; *running tells whether an instance answered at all. Blocks
    // for at most a few seconds.
    Role sendAction(const QString& action, bool* running = nullptr);

    QString socketPath() const { return socketPath_; }

Q_SIGNALS:
    // On the running instance, for each link another process handed over (the get-URL event).
    void linkReceived(const QString& link);
    // Another process started without a link: the running instance may show itself.
    void activated();
    // Another process sent a command (one of actions()).
    void actionReceived(const QString& action);

private:
    bool forward(const QString& link, bool* refused);
    bool listen();
    void accept();
    void readFrom(QLocalSocket* socket);

    void offerLink(const QString& link);

    QString socketPath_;
    QLocalServer* server_ = nullptr;
    QTimer* linkTimer_ = nullptr;
    QString pendingLink_;
    QElapsedTimer lastLink_;
    int connections_ = 0;
};
