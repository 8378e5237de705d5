#pragma once
// A throw-away PostgreSQL cluster for a test: initdb in a temporary folder, a server that listens
// on a Unix socket in that folder only (no TCP port at all), removed when the object goes.
//
// PostgreSQL refuses to run as root; when the test runs as root, the cluster belongs to and runs
// as the unprivileged user "nobody" (through runuser). Debian's postgresql package provides the
// programs under /usr/lib/postgresql/<version>/bin.

#include <QString>
#include <QTemporaryDir>

#include <string>

class VTPostgresCluster {
public:
    VTPostgresCluster();
    ~VTPostgresCluster();
    VTPostgresCluster(const VTPostgresCluster&) = delete;
    VTPostgresCluster& operator=(const VTPostgresCluster&) = delete;

    // False with a reason in `error` when the cluster cannot be made or started.
    bool start(QString* error);
    void stop();
    // A libpq connection string for the cluster's database "postgres".
    std::string conninfo() const;

private:
    bool run(const QString& program, const QStringList& arguments, QString* error);
    QString binDir_;
    QTemporaryDir dir_;
    bool started_ = false;
};
