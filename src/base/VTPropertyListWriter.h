#pragma once
// Streams an XML property list (Apple's format, version 1.0) into memory, value by value, so large
// files (a play record of 100 000 songs) are written without building a QVariant tree first.
//
// Calls must nest properly: inside a dictionary every value follows its key(). finish() closes the
// document; writeFile() closes it and replaces the target atomically. Texts hold only what XML 1.0
// can: other control characters, U+FFFE and U+FFFF become U+FFFD. Dates are written to the
// second, in UTC.

#include "base/VTExport.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <vector>

class VANTLE_EXPORT VTPropertyListWriter {
public:
    VTPropertyListWriter();

    void beginArray();
    void endArray();
    void beginDict();
    void endDict();
    void key(const QString& key);

    void string(const QString& value);
    void integer(qlonglong value);
    void unsignedInteger(qulonglong value);
    void real(double value);
    void boolean(bool value);
    // False (nothing written) for an invalid date or one outside the years 1 to 9999.
    bool date(const QDateTime& value);
    void data(const QByteArray& value);

    int depth() const { return static_cast<int>(open_.size()); }

    QByteArray finish();
    bool writeFile(const QString& path, QString* error = nullptr);

    // Appends text to out as UTF-8 the way string() writes it (entities, the CR reference, U+FFFD
    // for what XML 1.0 cannot hold), for writers of the same format that keep their own buffer.
    static void appendEscaped(QByteArray& out, QStringView text);

private:
    void beginValue();
    void begin(const char* tag);
    void end(const char* tag);

    QByteArray out_;
    // For each open container: where its opening tag starts, and whether anything went in.
    struct Open {
        qsizetype tagStart;
        bool empty;
    };
    std::vector<Open> open_;
    bool afterKey_ = false;
};
