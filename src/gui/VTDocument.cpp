/*
 * Turns a file or an older version of one into a song's identifiers and information, and owns the
 * window that shows it. A read fills sid_ and baseSongInfo_, and makeWindowControllers then acts
 * only if sid_ was set, so reading has to come first. Record files hold just a sid that is looked
 * up in the store, while shortcuts carry their information themselves. Reverting re-reads the file
 * through a temporary document and then has the store play the song.
 */
#include "gui/VTDocument.h"

#include "base/VTAlert.h"
#include "base/VTLocalized.h"
#include "base/VTPropertyList.h"
#include "gui/VTDocumentWindowController.h"
#include "record/VTPlayRecordHandler.h"
#include "record/VTRecordFileOperations.h"

#include <QFile>
#include <QFileInfo>

namespace {
// A record file holds one sid; anything longer is not one.
constexpr qint64 kMaxRecordFileBytes = 4096;
// A shortcut is a small dictionary.
constexpr qint64 kMaxShortcutBytes = 1024 * 1024;

// Gives a null string when the key is missing or its value is not a string, so isNull() tells the
// caller that there was no usable text.
QString textValue(const QVariantMap& map, const char* key) {
    const QVariant value = map.value(QLatin1String(key));
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}
} // namespace

QString VTDocument::typeForPath(const QString& path) {
    // Only the part after the last dot counts, in any case: "a.b.VTSID" is a record file.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("vtsid"))
        return kPrivateRecordType;
    if (suffix == QLatin1String("vtsong"))
        return kShortcutType;
    if (suffix == QLatin1String("vtrecord"))
        return kPlayRecordType;
    return {};
}

VTDocument::VTDocument(VTPlayRecordHandler* store, QObject* parent) : QObject(parent), store_(store) {}

VTDocument::~VTDocument() {
    // Deletes the windows still open; one the user closed has already left the list and is deleted
    // through deleteLater.
    for (VTDocumentWindowController* window : std::as_const(windows_))
        delete window;
}

// The members are set only once the store knows the song, so a failed lookup leaves them
// unchanged. Without a store no record file can be read.
bool VTDocument::readSid(const QByteArray& content) {
    if (!store_)
        return false;
    const QString sid = QString::fromUtf8(content);
    const auto song = store_->songWithSid(sid);
    if (!song)
        return false;
    sid_ = song->sid;
    ssid_ = song->ssid;
    aid_ = song->aid;
    baseSongInfo_ = song->toVariantMap();
    return true;
}

bool VTDocument::readFromURL(const QString& path, const QString& type, QString* error) {
    // Set before the read and kept even when it fails.
    fileURL_ = path;
    fileType_ = type;
    bool read = false;
    if (type == kPrivateRecordType) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxRecordFileBytes) {
            // Asks for one byte more than the limit, so a file that grew after the size check is
            // still noticed: 4096 bytes pass, 4097 do not.
            const QByteArray content = file.read(kMaxRecordFileBytes + 1);
            read = file.error() == QFileDevice::NoError && content.size() <= kMaxRecordFileBytes &&
                   readSid(content);
        }
    } else if (type == kShortcutType) {
        const auto list = VTPropertyList::readFile(path, nullptr, kMaxShortcutBytes);
        if (list && list->metaType().id() == QMetaType::QVariantMap) {
            const QVariantMap dict = list->toMap();
            const QString sid = textValue(dict, "sid");
            // Only "sid" is required, and the store is not asked; a missing "ssid" or "aid" stays
            // null.
            if (!sid.isNull()) {
                sid_ = sid;
                ssid_ = textValue(dict, "ssid");
                aid_ = textValue(dict, "aid");
                baseSongInfo_ = dict;
                read = true;
            }
        }
    } else if (type == kPlayRecordType) {
        // Not read: asked whether to import it. No window either way.
        const QStringList buttons{VTLocalized::text("YES"), VTLocalized::text("NO")};
        // The answer is the button's index, so 0 is YES. Either answer counts as a successful
        // read, and because sid_ stays null no window is made.
        if (VTAlert::run(VTAlert::Style::Informational, VTLocalized::text("IMPORT_PLAY_RECORD"),
                         VTLocalized::text("IMPORT_PLAY_RECORD_DETAIL"), buttons) == 0)
            VTService::importRecordOperationWithFilePath(path);
        return true;
    }
    if (!read && error)
        *error = VTLocalized::text("OPEN_FILE_FAILED");
    return read;
}

bool VTDocument::readFromVersion(const QByteArray& content, const QDateTime& date, QString* error) {
    fileType_ = kPrivateRecordType;
    // Set before the content is read; from here on reloadFromFile and revertDocumentToSaved do
    // nothing for this document.
    oldVersion_ = true;
    versionDate_ = date;
    const bool read = content.size() <= kMaxRecordFileBytes && readSid(content);
    if (!read && error)
        *error = VTLocalized::text("OPEN_FILE_FAILED");
    return read;
}

void VTDocument::makeWindowControllers() {
    // A second call is harmless: the window that exists is kept.
    if (sid_.isNull() || !windows_.isEmpty())
        return;
    auto* window = new VTDocumentWindowController(this);
    windows_.append(window);
    connect(window, &VTDocumentWindowController::windowClosed, this, [this, window] {
        windows_.removeAll(window);
        // Deferred, because the window is still emitting the signal that led here.
        window->deleteLater();
        if (windows_.isEmpty())
            Q_EMIT closed(this);
    });
}

void VTDocument::showWindows() {
    for (VTDocumentWindowController* window : std::as_const(windows_))
        window->showWindow();
}

bool VTDocument::revertToContentsOfURL(const QString& path, const QString& type, QString* error) {
    Q_UNUSED(error);
    fileURL_ = path;
    fileType_ = type;
    // A failed reload also returns true, but skips the store, so neither the history nor the
    // playback changes.
    if (!reloadFromFile())
        return true;
    if (store_) {
        store_->removeCurrentVersion();
        // Plays the song just read: reloadFromFile has already replaced sid_ and ssid_.
        store_->playSongWith(sid_, ssid_);
    }
    return true;
}

bool VTDocument::reloadFromFile() {
    if (oldVersion_ || fileType_ != kPrivateRecordType)
        return false;
    // Read into a fresh document, so a failed read leaves this one as it was.
    VTDocument reread(store_);
    if (!reread.readFromURL(fileURL_, fileType_, nullptr))
        return false;
    // Compared before the members are overwritten; the windows are set up again only when the song
    // or its information differs.
    const bool same = reread.sid_ == sid_ && reread.baseSongInfo_ == baseSongInfo_;
    sid_ = reread.sid_;
    ssid_ = reread.ssid_;
    aid_ = reread.aid_;
    baseSongInfo_ = reread.baseSongInfo_;
    if (!same) {
        for (VTDocumentWindowController* window : std::as_const(windows_))
            window->setupWindowForDocument(this);
    }
    return true;
}

void VTDocument::revertDocumentToSaved() {
    if (!oldVersion_)
        Q_EMIT historyRequested(this);
}

// The type is ignored. A song with only sid 42 gives an opening brace, the line sid = "42";
// indented by four spaces, and a closing brace.
QByteArray VTDocument::dataOfType(const QString&) const {
    // The dictionary's description, one "key = value;" per line, keys sorted.
    QString text = QStringLiteral("{\n");
    for (auto it = baseSongInfo_.cbegin(); it != baseSongInfo_.cend(); ++it)
        text += QStringLiteral("    %1 = \"%2\";\n").arg(it.key(), it.value().toString());
    text += QLatin1Char('}');
    return text.toUtf8();
}
