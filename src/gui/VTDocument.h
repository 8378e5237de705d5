#pragma once
// An album document: a record file ("_private_record", the sid of a song in the store), one of
// its older versions (read-only), a song shortcut ("shortcut": a property list dictionary with at
// least "sid"), or a play record file ("Play Record": not read, the import question instead).
//
// A document that read successfully and names a song has one album window; the others have none.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

class VTDocumentWindowController;
class VTPlayRecordHandler;

class VTDocument : public QObject {
    Q_OBJECT
public:
    static inline const QString kPrivateRecordType = QStringLiteral("_private_record");
    static inline const QString kShortcutType = QStringLiteral("shortcut");
    static inline const QString kPlayRecordType = QStringLiteral("Play Record");

    // The type of a file by its extension ("vtsid", "vtsong", "vtrecord"); empty for others.
    static QString typeForPath(const QString& path);

    explicit VTDocument(VTPlayRecordHandler* store, QObject* parent = nullptr);
    ~VTDocument() override;

    // Reads the document; false with error set to the text of "OPEN_FILE_FAILED" on failure.
    bool readFromURL(const QString& path, const QString& type, QString* error);
    // Reads an older version of the record file (its content), shown read-only.
    bool readFromVersion(const QByteArray& content, const QDateTime& date, QString* error);

    // One album window when the document names a song and has none yet.
    void makeWindowControllers();
    QList<VTDocumentWindowController*> windowControllers() const { return windows_; }
    void showWindows();

    // Re-reads the record file after one of its versions was put into it: on success every window
    // shows the song again, the restored version leaves the history and the song plays; a failed
    // re-read changes nothing. Always true, as the revert never reports an error.
    bool revertToContentsOfURL(const QString& path, const QString& type, QString* error);
    // Reads the document's file again and shows what it names now (the record file changes at every
    // song that starts); false, with nothing changed, when the read fails.
    bool reloadFromFile();
    // Opens the play history (the revert button).
    void revertDocumentToSaved();

    // The text form of baseSongInfo (what a save would write), UTF-8.
    QByteArray dataOfType(const QString& type) const;

    static constexpr bool autosavesInPlace() { return true; }
    static constexpr bool preservesVersions() { return true; }
    static constexpr bool hasUnautosavedChanges() { return false; }

    QString sid() const { return sid_; }
    QString ssid() const { return ssid_; }
    QString aid() const { return aid_; }
    QVariantMap baseSongInfo() const { return baseSongInfo_; }
    QString fileURL() const { return fileURL_; }
    QString fileType() const { return fileType_; }
    // An older version of the record file: read-only, no revert.
    bool isOldVersion() const { return oldVersion_; }
    QDateTime versionDate() const { return versionDate_; }
    VTPlayRecordHandler* store() const { return store_; }

Q_SIGNALS:
    // The user closed the document's last window.
    void closed(VTDocument* document);
    // The revert button: the document asks for its play history.
    void historyRequested(VTDocument* document);

private:
    bool readSid(const QByteArray& content);

    VTPlayRecordHandler* store_;
    QString sid_;
    QString ssid_;
    QString aid_;
    QVariantMap baseSongInfo_;
    QString fileURL_;
    QString fileType_;
    bool oldVersion_ = false;
    QDateTime versionDate_;
    QList<VTDocumentWindowController*> windows_;
};
