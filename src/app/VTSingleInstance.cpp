/*
 * Lets processes meet at one local socket, where each is either the client that hands over a line
 * or the server that receives it. start tries forward first and listen second, so a process
 * becomes the server only when nobody answers. On the server, accept screens each connection and
 * readFrom takes one line from it, which ends as an action, an activation or a link. Links pass
 * through offerLink, whose single timer spaces them out, while actions and activations are emitted
 * at once.
 */
#include "app/VTSingleInstance.h"

#include "base/VTErrorLog.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kReplyTimeoutMs = 3000;
constexpr int kLineTimeoutMs = 3000;
const QByteArray kAck = "ok\n";

void logRefusal(const QString& why) {
    VTErrorLog::logErrorWith(QStringLiteral("VTSingleInstance"), QStringLiteral("readFrom"), why);
}

// The peer of a local connection runs as this user.
bool peerIsSameUser(QLocalSocket* socket) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    const auto fd = static_cast<int>(socket->socketDescriptor());
    // A failed lookup counts as a different user, so the connection is refused when the peer's
    // identity is unknown.
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

} // namespace

QString VTSingleInstance::defaultSocketPath() {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(folder).filePath(QStringLiteral("vantle.sock"));
}

VTSingleInstance::VTSingleInstance(const QString& socketPath, QObject* parent)
    : QObject(parent), socketPath_(socketPath) {
    linkTimer_ = new QTimer(this);
    linkTimer_->setSingleShot(true);
    connect(linkTimer_, &QTimer::timeout, this, [this] {
        // The pending link is taken and the clock restarted before the signal goes out, so a link
        // offered by a slot starts a fresh wait measured from this one.
        const QString link = std::exchange(pendingLink_, QString());
        lastLink_.start();
        Q_EMIT linkReceived(link);
    });
}

void VTSingleInstance::offerLink(const QString& link) {
    pendingLink_ = link; // the newest wins
    // A running timer keeps its deadline; restarting it would let a steady stream of links
    // postpone delivery forever.
    if (linkTimer_->isActive())
        return;
    const qint64 sinceLast = lastLink_.isValid() ? lastLink_.elapsed() : kMinLinkIntervalMs;
    // The first link waits max(300, 1000 - 1000) = 300 ms; one that comes 200 ms after a delivery
    // waits max(300, 800) = 800 ms.
    linkTimer_->start(static_cast<int>(std::max<qint64>(kCoalesceMs, kMinLinkIntervalMs - sinceLast)));
}

VTSingleInstance::~VTSingleInstance() {
    if (server_)
        server_->close(); // removes the socket file
}

const QStringList& VTSingleInstance::actions() {
    static const QStringList names = {QStringLiteral("play-pause"), QStringLiteral("skip"),
                                      QStringLiteral("like"), QStringLiteral("ban"),
                                      QStringLiteral("toggle-panel")};
    return names;
}

VTSingleInstance::Role VTSingleInstance::sendAction(const QString& action, bool* running) {
    bool refused = false;
    const bool taken = forward(QLatin1String(kActionPrefix) + action, &refused);
    // forward sets refused as soon as it connects, so a false value here means that no instance
    // answered.
    if (running)
        *running = taken || refused;
    return taken ? Role::Forwarded : Role::Failed;
}

VTSingleInstance::Role VTSingleInstance::start(const QString& link) {
    // Two attempts: a second process that starts at the same moment may win the listening race.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool refused = false;
        if (forward(link, &refused))
            return Role::Forwarded;
        // Someone is listening but did not take the link, so trying to listen on the same path
        // would be wrong.
        if (refused)
            return Role::Failed;
        // If another process took the path in the meantime, listen fails and the second round
        // forwards to that process.
        if (listen())
            return Role::Primary;
    }
    return Role::Failed;
}

bool VTSingleInstance::forward(const QString& link, bool* refused) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    // Someone listens: from here on a missing answer is a refusal, not a free socket.
    *refused = true;
    QByteArray line = link.toUtf8();
    // A newline inside the link would end the message early, so it becomes a space and the line
    // stays whole.
    line.replace('\n', ' ');
    line.append('\n');
    socket.write(line);
    if (!socket.waitForBytesWritten(kReplyTimeoutMs))
        return false;
    QByteArray answer;
    // The answer may come in pieces; the loop ends once three bytes are in, or when a wait times
    // out or the server closes.
    while (answer.size() < kAck.size() && socket.waitForReadyRead(kReplyTimeoutMs))
        answer += socket.readAll();
    socket.disconnectFromServer();
    return answer.startsWith(kAck);
}

bool VTSingleInstance::listen() {
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    bool listening = server->listen(socketPath_);
    if (!listening && server->serverError() == QAbstractSocket::AddressInUseError) {
        // Nobody answered on it just before: a file left by a process that ended.
        QLocalSocket probe;
        probe.connectToServer(socketPath_);
        // The second probe matters because another process may have begun to listen since forward
        // tried; its socket file must then stay.
        if (!probe.waitForConnected(kConnectTimeoutMs)) {
            QLocalServer::removeServer(socketPath_);
            listening = server->listen(socketPath_);
        }
    }
    if (!listening) {
        delete server;
        return false;
    }
    // Set only on success, so the destructor of a process that never listened closes nothing.
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &VTSingleInstance::accept);
    return true;
}

void VTSingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (connections_ >= kMaxConnections) {
            logRefusal(QStringLiteral("too many connections at once; one was refused"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++connections_;
        // The count drops when the socket object is destroyed, not at disconnection, so a closing
        // connection still holds its place.
        connect(socket, &QObject::destroyed, this, [this] { --connections_; });
        // Connected before the peer check, so that the abort there also gets the socket deleted.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            logRefusal(QStringLiteral("a connection from another user was refused"));
            socket->abort();
            continue;
        }
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            logRefusal(QStringLiteral("no link arrived in time"));
            socket->abort();
        });
        timer->start(kLineTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes that arrived before readyRead was connected may not signal again, so they are read
        // now.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void VTSingleInstance::readFrom(QLocalSocket* socket) {
    if (socket->property("vtDone").toBool())
        return;
    // Reading is bounded: at most one byte past the limit is ever buffered here.
    const qsizetype end = socket->peek(kMaxMessageBytes + 1).indexOf('\n');
    if (end < 0) {
        // A line of exactly 16384 bytes passes, with its newline at index 16384; 16385 bytes
        // without a newline are refused.
        if (socket->bytesAvailable() > kMaxMessageBytes) {
            socket->setProperty("vtDone", true);
            logRefusal(QStringLiteral("a link longer than %1 bytes was refused").arg(kMaxMessageBytes));
            socket->abort();
        }
        return;
    }
    socket->setProperty("vtDone", true);
    const QByteArray line = socket->read(end + 1).chopped(1);
    // Stateless makes a character cut off at the end of the line an error instead of holding it
    // back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString link = decoder.decode(line);
    if (decoder.hasError()) {
        logRefusal(QStringLiteral("a link that is not UTF-8 was refused"));
        socket->abort();
        return;
    }
    if (link.endsWith(QLatin1Char('\r')))
        link.chop(1);
    const bool isAction = link.startsWith(QLatin1String(kActionPrefix));
    // "action:skip" gives "skip"; a bare "action:" gives an empty name, which is not in the list
    // and is refused.
    const QString action = isAction ? link.mid(qsizetype(qstrlen(kActionPrefix))) : QString();
    if (isAction && !actions().contains(action)) {
        logRefusal(QStringLiteral("an unknown command was refused"));
        socket->abort();
        return;
    }
    // The answer means that the line was accepted, not that it was acted on: a link acknowledged
    // here may still be replaced by a newer one in offerLink.
    socket->write(kAck);
    socket->disconnectFromServer();
    if (isAction)
        Q_EMIT actionReceived(action);
    else if (link.isEmpty())
        Q_EMIT activated();
    else
        offerLink(link);
}
