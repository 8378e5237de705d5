#pragma once
// User-visible texts by localisation key ("PLAY_ALBUM_FAILED").
//
// Keys are Qt ID-based translation ids (qtTrId). Translations ship as .ts files under
// resources/i18n; VTLocalized::installTranslations() loads the English table and the one of the
// user's locale. A key without a text comes back as the key itself.

#include "base/VTExport.h"

#include <QString>

class VANTLE_EXPORT VTLocalized {
public:
    static QString text(const char* key);
    static void installTranslations();
};
