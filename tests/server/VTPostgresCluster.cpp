/*
 * Builds and runs a private PostgreSQL server by starting initdb and pg_ctl as child processes
 * through run(). start() prepares the folders, creates the data directory and launches the server.
 * started_ is set only once pg_ctl has reported success, so stop(), which the destructor also
 * calls, does nothing before that. conninfo() points at the same "run" folder that start() hands
 * to the server for its socket, so it is of use only between start() and stop().
 */
#include "VTPostgresCluster.h"

#include <QDir>
#include <QProcess>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString findBinDir() {
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Compared as numbers, so 16 comes before 9, which a text sort would reverse. A name that is
    // no whole number, such as "9.6", counts as 0 and goes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions)
        if (QFile::exists(root.filePath(v + QStringLiteral("/bin/initdb"))))
            return root.filePath(v + QStringLiteral("/bin"));
    return {};
}

bool chownTo(const QString& path, const passwd* user) {
    return ::chown(path.toUtf8().constData(), user->pw_uid, user->pw_gid) == 0;
}
} // namespace

VTPostgresCluster::VTPostgresCluster() : binDir_(findBinDir()) {}

VTPostgresCluster::~VTPostgresCluster() {
    stop();
}

bool VTPostgresCluster::run(const QString& program, const QStringList& arguments, QString* error) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString path = binDir_ + QLatin1Char('/') + program;
    // The "--" ends runuser's own options, so that flags such as -D reach the PostgreSQL program.
    if (::geteuid() == 0)
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), path} +
                    arguments);
    else
        p.start(path, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromUtf8(p.readAll());
        return false;
    }
    return true;
}

bool VTPostgresCluster::start(QString* error) {
    if (binDir_.isEmpty()) {
        *error = QStringLiteral("no PostgreSQL under /usr/lib/postgresql (Debian package postgresql)");
        return false;
    }
    if (!dir_.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString data = dir_.filePath(QStringLiteral("data"));
    const QString socket = dir_.filePath(QStringLiteral("run"));
    QDir().mkpath(data);
    QDir().mkpath(socket);
    // Root has just made these folders, but initdb and the server run as nobody and must own them.
    // The temporary folder itself is open to its owner only, so 0755 is needed for nobody to pass
    // through it.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::chmod(dir_.path().toUtf8().constData(), 0755) != 0 || !chownTo(data, nobody) ||
            !chownTo(socket, nobody)) {
            *error = QStringLiteral("cannot hand the cluster's folders to the user nobody");
            return false;
        }
    }
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("vantle"),
              QStringLiteral("--auth=trust"), QStringLiteral("--no-sync"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C")},
             error))
        return false;
    // No TCP listener: the socket in the test's folder is the only way in.
    const QString options = QStringLiteral("-c listen_addresses='' -k %1 -c max_connections=60").arg(socket);
    // With -w, pg_ctl returns once the server accepts connections, so a caller can connect as soon
    // as start() is true.
    if (!run(QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), data, QStringLiteral("-o"), options, QStringLiteral("-l"),
              data + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
              QStringLiteral("120"), QStringLiteral("start")},
             error))
        return false;
    started_ = true;
    return true;
}

void VTPostgresCluster::stop() {
    if (!started_)
        return;
    // Cleared first, so the destructor does not stop the cluster again after an explicit stop().
    started_ = false;
    QString ignored;
    // Fast mode disconnects clients instead of waiting for them to leave. -w holds on until the
    // server is down, before dir_ is removed.
    run(QStringLiteral("pg_ctl"),
        {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
         QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
        &ignored);
}

std::string VTPostgresCluster::conninfo() const {
    // A host that starts with a slash is a socket folder to libpq. The port then only selects the
    // socket file's name, so clusters in different folders can share 5432.
    return "host=" + dir_.filePath(QStringLiteral("run")).toStdString() +
           " port=5432 dbname=postgres user=vantle";
}
