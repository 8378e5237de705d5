#pragma once
// One saved version of the record file: the sid that the file held before it was overwritten.

#include "base/VTExport.h"

#include <QByteArray>
#include <QDateTime>

struct VANTLE_EXPORT VTRecordVersion {
    qint64 identifier = 0; // stable, increasing with age: a higher identifier is a newer version
    QByteArray content;    // the file's bytes at the time (ASCII sid)
    QDateTime date;        // when the version was saved, UTC
};
