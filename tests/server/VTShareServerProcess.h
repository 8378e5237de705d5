#pragma once
// Runs vantle-share-server as a child process for a test, on a free port of 127.0.0.1, with a
// config file and database in a temporary folder of its own.
//
// start() writes the config (the given JSON object with port 0, the test key and IV, the allowed
// site and image host added unless present; a key given as null is left out) and waits for the "listening on
// http://127.0.0.1:<port>" line; stop() sends SIGTERM and waits for the exit.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

struct VTShareReply {
    int status = 0; // 0: no answer
    std::string body;
    std::string contentType;
};

class VTShareServerProcess {
public:
    static constexpr const char* kKey = "0123456789abcdefghijklmnopqrstuv"; // 32 bytes
    static constexpr const char* kIV = "IV-of-this-test!";                  // 16 bytes
    // The service's site and image host the test config allows (names only; nothing is fetched).
    static constexpr const char* kSite = "http://music.example";
    static constexpr const char* kImageHost = "img.example";

    VTShareServerProcess();
    ~VTShareServerProcess();

    // A key given as null is left out of the config (for keys from elsewhere).
    bool start(nlohmann::json config = nlohmann::json::object());
    void setEnvironment(const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
    }
    QString folder() const { return dir_.path(); }
    int stop(); // the exit code, -1 when it had to be killed or crashed

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    QString databasePath() const;
    QString output();
    // Rows in the share table, read through SQLite directly; -1 when the database cannot be read.
    int storedShares() const;

    // Sends `sig` to the server.
    void signal(int sig);
    // Waits until the server's output holds `text` (or it ends, or 30 s pass).
    bool waitForOutput(const QString& text);
    // Runs the server program once more on the same config with `arguments` added; its exit code
    // (-1: it did not finish) and, in `output`, what it printed.
    int runOnce(const QStringList& arguments, QString* output) const;
    QString configPath() const;

    VTShareReply get(const std::string& target) const;
    // A GET with extra header fields.
    VTShareReply getWith(const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers) const;
    // A GET carrying a body of `bodyBytes` bytes.
    VTShareReply getWithBody(const std::string& target, std::size_t bodyBytes) const;
    // GET /?key=<key>&sid=<sid> with the values as given (the base64 plus signs unescaped).
    VTShareReply share(const std::string& key, const std::string& sid) const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    QByteArray output_;
    int port_ = 0;
};
