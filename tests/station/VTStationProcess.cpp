/*
 * Runs the station binary as a child process, learns its port from its standard output and talks
 * to it over blocking HTTP. start() fills output_ and port_, which the address, request and output
 * methods read, so it has to succeed before they are of use. Standard output is drained into
 * output_ piece by piece, which keeps text read during startup available to later lookups.
 */
#include "VTStationProcess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

#include <httplib.h>

#include <csignal>

// HTTP header names are case-insensitive, so "content-type" finds "Content-Type". With a repeated
// header the first stored match wins, and an absent header looks the same as an empty one.
std::string VTStationReply::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0)
            return v;
    return {};
}

nlohmann::json VTStationReply::json() const {
    // The false argument turns parse exceptions off, so callers test the type of the result
    // instead of catching.
    return nlohmann::json::parse(body, nullptr, false);
}

VTStationProcess::~VTStationProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool VTStationProcess::start(const QStringList& arguments, int timeoutMs) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setProgram(QStringLiteral(VANTLE_STATION_PATH));
    process_.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    // A second run on the same object must not find the first run's "listening" line.
    output_.clear();
    port_ = 0;
    process_.start();
    if (!process_.waitForStarted(10000))
        return false;
    const QRegularExpression listening(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$"),
                                       QRegularExpression::MultilineOption);
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // The wait is cut into 100 ms slices so that the deadline and the child's exit are noticed
        // even when nothing is printed. The whole buffer is matched again each time, because the
        // line may arrive in pieces.
        process_.waitForReadyRead(100);
        output_ += process_.readAllStandardOutput();
        const auto m = listening.match(QString::fromUtf8(output_));
        if (m.hasMatch()) {
            port_ = m.captured(1).toInt();
            return true;
        }
        if (process_.state() == QProcess::NotRunning) {
            qWarning("vantle-station ended: %s", process_.readAllStandardError().constData());
            return false;
        }
    }
    return false;
}

int VTStationProcess::stop() {
    // processId() is 0 once the child has ended, and kill() with pid 0 would signal the test's own
    // process group, so this return must stay ahead of the signal.
    if (process_.state() == QProcess::NotRunning)
        return process_.exitCode();
    ::kill(pid_t(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(15000)) {
        process_.kill();
        process_.waitForFinished(5000);
        return -1;
    }
    output_ += process_.readAllStandardOutput();
    // exitCode() means something only after a normal exit, so a crash is reported as -1, like a
    // forced kill.
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QString VTStationProcess::base() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QString VTStationProcess::output() {
    output_ += process_.readAllStandardOutput();
    return QString::fromUtf8(output_);
}

QString VTStationProcess::outputValue(const QString& prefix) {
    for (const QString& line : output().split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(prefix);
        if (at >= 0)
            return line.mid(at + prefix.size()).trimmed();
    }
    return {};
}

namespace {
VTStationReply toReply(const httplib::Result& r) {
    VTStationReply reply;
    if (!r)
        return reply;
    reply.status = r->status;
    reply.body = r->body;
    for (const auto& [k, v] : r->headers)
        reply.headers.emplace(k, v);
    return reply;
}
} // namespace

VTStationReply VTStationProcess::get(const std::string& target, const std::string& cookie, int timeoutSec,
                                     const std::string& range) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(timeoutSec, 0);
    client.set_connection_timeout(5, 0);
    httplib::Headers headers;
    if (!cookie.empty())
        headers.emplace("Cookie", cookie);
    if (!range.empty())
        headers.emplace("Range", range);
    return toReply(client.Get(target, headers));
}

VTStationReply VTStationProcess::post(const std::string& target, const std::string& body,
                                      const std::string& cookie) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    httplib::Headers headers;
    if (!cookie.empty())
        headers.emplace("Cookie", cookie);
    return toReply(client.Post(target, headers, body, "application/x-www-form-urlencoded"));
}

nlohmann::json VTStationProcess::controlLog(long since) const {
    const VTStationReply r = get("/_control/log?since=" + std::to_string(since));
    const nlohmann::json j = r.json();
    // A failed request has an empty body, which parses to a discarded value and ends here as an
    // empty array, so callers can loop over the result without a check.
    return j.is_object() && j.contains("entries") ? j["entries"] : nlohmann::json::array();
}
