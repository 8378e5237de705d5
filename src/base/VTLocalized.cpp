#include "base/VTLocalized.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

QString VTLocalized::text(const char* key) {
    return qtTrId(key);
}

void VTLocalized::installTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // English first: it gives every key a text; the user's language then overrides it.
    static QTranslator english;
    if (english.load(QStringLiteral(":/i18n/vantle_en.qm")))
        QCoreApplication::installTranslator(&english);
    static QTranslator local;
    if (QLocale().language() != QLocale::English &&
        local.load(QLocale(), QStringLiteral("vantle"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(&local);
}
