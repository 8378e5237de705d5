/*
 * Starts the server program on a config written to dir_, learns its port from its output and sends
 * it HTTP requests. The request methods use port_, so start() must have returned true before them.
 * output_ gathers what start(), output() and stop() read from the process, so waitForOutput() also
 * finds text printed earlier. runOnce() runs a second process on the same config file, and
 * storedShares() looks into the database without asking the server.
 */
#include "VTShareServerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include <httplib.h>
#include <sqlite3.h>

#include <csignal>

VTShareServerProcess::VTShareServerProcess() = default;

VTShareServerProcess::~VTShareServerProcess() {
    // Ended and waited for here, so the server is normally gone before its folder dir_ is removed.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// The name matches the default that start() writes; a different "database" value in the config is
// not followed here.
QString VTShareServerProcess::databasePath() const {
    return dir_.filePath(QStringLiteral("shares.db"));
}

bool VTShareServerProcess::start(nlohmann::json config) {
    // Port 0 lets the system pick a free port; the real number comes from the listening line
    // below.
    if (!config.contains("port"))
        config["port"] = 0;
    if (!config.contains("shareKey"))
        config["shareKey"] = kKey;
    if (!config.contains("shareIV"))
        config["shareIV"] = kIV;
    if (!config.contains("database"))
        config["database"] = "shares.db";
    if (!config.contains("site"))
        config["site"] = kSite;
    if (!config.contains("imageHosts"))
        config["imageHosts"] = {kImageHost};
    // A null counts as present for contains(), so the defaults above leave it alone and it is
    // dropped here. For example, {"shareKey": null} gives a file with no shareKey at all. Null is
    // dropped for these four keys only.
    for (const char* key : {"shareKey", "shareIV", "site", "imageHosts"})
        if (config[key].is_null())
            config.erase(key);
    const QString configPath = this->configPath();
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Narrowed to the owner while the file is still empty, since the key is written next.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(QByteArray::fromStdString(config.dump()));
    file.close();

    // Output from an earlier run would otherwise match at once and yield the old port.
    output_.clear();
    port_ = 0;
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setProgram(QStringLiteral(VANTLE_SHARE_SERVER_PATH));
    process_.setArguments({QStringLiteral("--config"), configPath});
    process_.start();
    if (!process_.waitForStarted(10000))
        return false;
    const QRegularExpression listening(QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)$"),
                                       QRegularExpression::MultilineOption);
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        process_.waitForReadyRead(100);
        output_ += process_.readAll();
        const auto m = listening.match(QString::fromUtf8(output_));
        if (m.hasMatch()) {
            port_ = m.captured(1).toInt();
            return true;
        }
        // Checked after the match, so a server that exits early ends the wait at once instead of
        // after 60 seconds. What it printed stays available through output().
        if (process_.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

int VTShareServerProcess::stop() {
    // A server that has already ended still reports its exit code, or -1 after a crash.
    if (process_.state() == QProcess::NotRunning)
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    ::kill(pid_t(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(30000)) {
        process_.kill();
        process_.waitForFinished(5000);
        return -1;
    }
    // Picks up what the server printed while shutting down.
    output_ += process_.readAll();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QString VTShareServerProcess::configPath() const {
    return dir_.filePath(QStringLiteral("config.json"));
}

void VTShareServerProcess::signal(int sig) {
    // Without a running process processId() is 0, and kill() with pid 0 would signal the test's
    // own process group.
    if (process_.state() != QProcess::NotRunning)
        ::kill(pid_t(process_.processId()), sig);
}

bool VTShareServerProcess::waitForOutput(const QString& text) {
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (output().contains(text))
            return true;
        // Reads once more, because the last output may have arrived after the check above.
        if (process_.state() == QProcess::NotRunning)
            return output().contains(text);
        process_.waitForReadyRead(100);
    }
    return false;
}

int VTShareServerProcess::runOnce(const QStringList& arguments, QString* output) const {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    // Passes on what setEnvironment() gave the server, or the test's own environment when that is
    // empty.
    tool.setProcessEnvironment(process_.processEnvironment().isEmpty()
                                   ? QProcessEnvironment::systemEnvironment()
                                   : process_.processEnvironment());
    tool.start(QStringLiteral(VANTLE_SHARE_SERVER_PATH),
               QStringList{QStringLiteral("--config"), configPath()} + arguments);
    // On a timeout the caller's output string is left untouched.
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(tool.readAll());
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

QString VTShareServerProcess::output() {
    output_ += process_.readAll();
    return QString::fromUtf8(output_);
}

int VTShareServerProcess::storedShares() const {
    sqlite3* db = nullptr;
    int count = -1;
    // Opened read-only, a missing file is an error and is not created, so the count stays -1.
    if (sqlite3_open_v2(databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM share", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            count = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    // SQLite needs the handle closed even when opening failed; a null handle is harmless here.
    sqlite3_close(db);
    return count;
}

namespace {
// A failed request, such as a refused connection or a timeout, leaves status at 0.
VTShareReply toReply(const httplib::Result& r) {
    VTShareReply reply;
    if (!r)
        return reply;
    reply.status = r->status;
    reply.body = r->body;
    reply.contentType = r->get_header_value("Content-Type");
    return reply;
}
} // namespace

VTShareReply VTShareServerProcess::get(const std::string& target) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(30, 0);
    client.set_url_encode(false); // the target goes out as written: raw plus signs stay
    return toReply(client.Get(target));
}

VTShareReply
VTShareServerProcess::getWith(const std::string& target,
                              const std::vector<std::pair<std::string, std::string>>& headers) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(30, 0);
    client.set_url_encode(false);
    httplib::Headers fields;
    // Headers is a multimap, so a name given twice is sent twice.
    for (const auto& [name, value] : headers)
        fields.emplace(name, value);
    return toReply(client.Get(target, fields));
}

VTShareReply VTShareServerProcess::getWithBody(const std::string& target, std::size_t bodyBytes) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(30, 0);
    client.set_url_encode(false); // the target goes out as written: raw plus signs stay
    // The request is filled in by hand because the Get() calls above carry no body.
    httplib::Request req;
    req.method = "GET";
    req.path = target;
    req.body.assign(bodyBytes, 'x');
    req.set_header("Content-Type", "text/plain");
    return toReply(client.send(req));
}

// Nothing is escaped, so a key "a+b" goes out as key=a+b. Callers must escape a value themselves
// if it holds characters such as & that would split the query.
VTShareReply VTShareServerProcess::share(const std::string& key, const std::string& sid) const {
    return get("/?key=" + key + "&sid=" + sid);
}
