#pragma once
// Runs vantle-station as a child process for a test, on a free port of 127.0.0.1.
//
// start() waits for the "listening on http://127.0.0.1:<port>" line; stop() sends SIGTERM and
// waits for a clean exit. The child inherits the test's environment, so its cache lands in the
// test's temporary home.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <map>
#include <string>

struct VTStationReply {
    int status = 0; // 0: no answer (connection failed or timed out)
    std::string body;
    std::multimap<std::string, std::string> headers;

    std::string header(const std::string& name) const;
    nlohmann::json json() const; // discarded value when the body is not JSON
};

class VTStationProcess {
public:
    ~VTStationProcess();

    // Starts the station with `arguments` (--port 0 is added); false when it did not come up.
    bool start(const QStringList& arguments, int timeoutMs = 60000);
    // SIGTERM, then waits; returns the exit code (-1 when it had to be killed).
    int stop();

    int port() const { return port_; }
    QString base() const;
    // Everything the station wrote to its standard output so far.
    QString output();
    // The value after "<prefix>" on the first output line that has it, up to the end of the line.
    QString outputValue(const QString& prefix);

    VTStationReply get(const std::string& target, const std::string& cookie = {}, int timeoutSec = 10,
                       const std::string& range = {}) const;
    VTStationReply post(const std::string& target, const std::string& body,
                        const std::string& cookie = {}) const;
    nlohmann::json controlLog(long since = 0) const;

private:
    QProcess process_;
    QByteArray output_;
    int port_ = 0;
};
