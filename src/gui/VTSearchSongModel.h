#pragma once
// The record browser's list of songs (its array controller): every Song entry of the record store,
// most recently played first, narrowed by the filter text.
//
// reload() reads the store on the service queue and swaps the new table in on the main thread, so
// the grid never waits for the database; a reload asked for while one runs is made once that one
// ends. The model is reset at each swap and at each filter change; views keep their selection by
// sid through selectionKept().

#include "gui/VTSongTable.h"

#include <QAbstractListModel>
#include <QString>

#include <memory>

class VTPlayRecordHandler;

class VTSearchSongModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SidRole = Qt::UserRole + 1,
        SsidRole,
        ArtistRole,
        AlbumRole,
        PictureRole,
        DateRole,
    };

    explicit VTSearchSongModel(VTPlayRecordHandler* store, QObject* parent = nullptr);
    ~VTSearchSongModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Reads the store again (asynchronously); loaded() follows.
    void reload();
    // Shows only songs whose title, artist or album holds text.
    void setFilterText(const QString& text);
    QString filterText() const { return filter_; }

    // The row of sid among the shown songs, or -1.
    int rowOfSid(const QString& sid) const;
    // Every song loaded (not only the shown ones).
    qsizetype songCount() const;
    // True once the whole record was read (the first screen may be shown before).
    bool isLoaded() const { return complete_; }

    // Builds a table from the store on the calling thread (what reload() runs in the background);
    // with a limit, of about the newest limit songs only.
    static std::shared_ptr<const VTSongTable> readTable(VTPlayRecordHandler& store, int limit = -1);
    // The first load shows this many of the newest songs before the whole record is read.
    static constexpr int kFirstScreen = 240;

Q_SIGNALS:
    // After a reload's table of the whole record was swapped in.
    void loaded();
    // After the first screen of the first load was shown.
    void firstScreenLoaded();

private:
    // complete: the whole record (false for the first screen of the first load).
    void swapIn(std::shared_ptr<const VTSongTable> table, bool complete);

    VTPlayRecordHandler* store_;
    std::shared_ptr<const VTSongTable> table_;
    QList<qsizetype> shown_;
    QString filter_;
    bool loading_ = false;
    bool complete_ = false;
    bool reloadAgain_ = false;
    std::shared_ptr<bool> alive_;
};
