/*
 * Serves the list through two layers: an immutable table of the loaded songs, and shown_, the
 * table rows that pass the filter, through which rows are counted, read and searched. A reload
 * builds a new table on the service queue and posts it to the main queue, where swapIn() replaces
 * both layers inside one model reset. The members have no lock, so they belong to the main thread;
 * only the static readTable() runs elsewhere.
 */
#include "gui/VTSearchSongModel.h"

#include "base/VTService.h"
#include "record/VTPlayRecordHandler.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

VTSearchSongModel::VTSearchSongModel(VTPlayRecordHandler* store, QObject* parent)
    : QAbstractListModel(parent), store_(store), alive_(std::make_shared<bool>(true)) {}

// Callbacks waiting on the main queue share this flag and test it before touching the model, so
// the model must be destroyed on the main thread, where nothing can fall between test and use.
VTSearchSongModel::~VTSearchSongModel() {
    *alive_ = false;
}

int VTSearchSongModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant VTSearchSongModel::data(const QModelIndex& index, int role) const {
    if (!table_ || !index.isValid() || index.row() >= shown_.size())
        return {};
    // View rows count shown songs only: with shown_ = {4, 9}, view row 1 reads table row 9.
    const qsizetype row = shown_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return table_->text(row, VTSongTable::Title);
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return QStringLiteral("%1 — %2 — %3")
            .arg(table_->text(row, VTSongTable::Title), table_->text(row, VTSongTable::Artist),
                 table_->text(row, VTSongTable::Album));
    case SidRole:
        return table_->text(row, VTSongTable::Sid);
    case SsidRole:
        return table_->text(row, VTSongTable::Ssid);
    case ArtistRole:
        return table_->text(row, VTSongTable::Artist);
    case AlbumRole:
        return table_->text(row, VTSongTable::Album);
    case PictureRole:
        return table_->text(row, VTSongTable::Picture);
    case DateRole:
        return table_->date(row);
    default:
        return {};
    }
}

std::shared_ptr<const VTSongTable> VTSearchSongModel::readTable(VTPlayRecordHandler& store, int limit) {
    auto table = std::make_shared<VTSongTable>();
    const bool read = store.visitSongFields(
        [&table](const VTPlayRecordHandler::SongFields& song) { table->append(song); }, limit);
    // Null means a failed read and keeps the old list; a store without songs gives an empty table,
    // which replaces it.
    if (!read)
        return nullptr;
    table->sortByDateDescending();
#ifdef __GLIBC__
    // Building leaves the reading's scraps in this thread's heap; hand them back.
    malloc_trim(0);
#endif
    return table;
}

void VTSearchSongModel::reload() {
    if (!store_)
        return;
    // loading_ stays set until the full read has reported back, so three calls during one read
    // lead to a single further read.
    if (loading_) {
        reloadAgain_ = true;
        return;
    }
    loading_ = true;
    VTPlayRecordHandler* store = store_;
    std::shared_ptr<bool> alive = alive_;
    // The first load shows the newest songs at once, then the whole record.
    const bool firstScreen = table_ == nullptr;
    // The job works on the copied store pointer and merely passes this along, so the store must
    // outlive queued reads.
    VTService::performOnServiceQueue([this, store, alive, firstScreen] {
        if (firstScreen) {
            std::shared_ptr<const VTSongTable> first = readTable(*store, kFirstScreen);
            VTService::performOnMainQueue([this, alive, first = std::move(first)]() mutable {
                if (*alive)
                    swapIn(std::move(first), false);
            });
        }
        std::shared_ptr<const VTSongTable> table = readTable(*store);
        VTService::performOnMainQueue([this, alive, table = std::move(table)]() mutable {
            if (*alive)
                swapIn(std::move(table), true);
        });
    });
}

void VTSearchSongModel::swapIn(std::shared_ptr<const VTSongTable> table, bool complete) {
    // A failed read keeps what is shown.
    if (table) {
        // shown_ holds row numbers of one particular table, so both change within the same reset.
        // The filter is applied as it stands now, including text typed during the read.
        beginResetModel();
        std::shared_ptr<const VTSongTable> previous = std::move(table_);
        table_ = std::move(table);
        shown_ = table_->rowsMatching(filter_);
        endResetModel();
        // The old table goes on the service queue, where freeing a large one costs nobody.
        if (previous)
            VTService::performOnServiceQueue(
                [previous = std::move(previous)]() mutable { previous.reset(); });
    }
    // loading_ stays set here, because the same job still has the whole record to deliver.
    if (!complete) {
        if (table_)
            Q_EMIT firstScreenLoaded();
        return;
    }
    loading_ = false;
    if (table_) {
        complete_ = true;
        Q_EMIT loaded();
    }
    // Comes after loading_ was cleared; otherwise reload() would just set the flag again and
    // return.
    if (reloadAgain_) {
        reloadAgain_ = false;
        reload();
    }
}

void VTSearchSongModel::setFilterText(const QString& text) {
    if (text == filter_)
        return;
    const QString previous = filter_;
    filter_ = text;
    if (!table_)
        return;
    // Typing on narrows what is shown; anything else looks at every song again.
    const bool narrower =
        !previous.isEmpty() && VTSongTable::folded(text).contains(VTSongTable::folded(previous));
    // Going from "be" to "bea" searches only the shown rows, since a song holding "bea" also holds
    // "be"; going back searches the whole table. The result is built apart because shown_ is being
    // read meanwhile.
    QList<qsizetype> shown = table_->rowsMatching(filter_, narrower ? &shown_ : nullptr);
    beginResetModel();
    shown_ = std::move(shown);
    endResetModel();
}

int VTSearchSongModel::rowOfSid(const QString& sid) const {
    if (!table_)
        return -1;
    // A linear scan that gives the first match; a loaded song hidden by the filter also yields -1.
    for (qsizetype i = 0; i < shown_.size(); ++i) {
        if (table_->hasSid(shown_[i], sid))
            return static_cast<int>(i);
    }
    return -1;
}

qsizetype VTSearchSongModel::songCount() const {
    return table_ ? table_->size() : 0;
}
