#pragma once
// Makes this program the desktop's handler of its document types (the record file ".vtsid", song
// shortcuts ".vtsong" and play record files ".vtrecord").
//
// Installs the shared-mime-info description as $XDG_DATA_HOME/mime/packages/vantle.xml and, when
// it was new or changed, rebuilds the user's MIME database (update-mime-database) and makes the
// desktop entry the default application of each type (xdg-mime); tools that are not installed are
// skipped silently. Nothing is written when the installed description is already the same.

#include "base/VTExport.h"

#include <QString>
#include <QStringList>

class VANTLE_EXPORT VTMimeRegistration {
public:
    VTMimeRegistration() = delete;

    // The types a description declares, in order.
    static QStringList mimeTypesIn(const QString& description);

    // Installs description and registers its types. Returns whether the file had to be written.
    static bool registerDocumentTypes(const QString& description);

    static constexpr const char* kPackageFileName = "vantle.xml";
};
