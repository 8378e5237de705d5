/*
 * Lists the versions that the document's store gives and passes a chosen one to the document
 * controller to open or restore. Each row carries its version identifier, and both actions go from
 * a row number through versionAt, where -1 means no version. The store's change signal leads back
 * to reload, which rebuilds the rows, keeps the choice where it can and sets the buttons.
 */
#include "gui/VTRecordHistoryWindow.h"

#include "base/VTLocalized.h"
#include "gui/VTDocument.h"
#include "gui/VTDocumentController.h"
#include "gui/VTRecordAppearance.h"
#include "record/VTPlayRecordHandler.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Data role of the identifier, stored on column 0 of each row; reload and versionAt must use the
// same column and role.
constexpr int kVersionRole = Qt::UserRole + 1;
}

VTRecordHistoryWindow::VTRecordHistoryWindow(VTDocumentController* documents, VTDocument* document,
                                             QWidget* parent)
    : QDialog(parent), documents_(documents), document_(document), list_(new QTreeWidget(this)),
      open_(new QPushButton(VTLocalized::text("HISTORY_OPEN"), this)),
      restore_(new QPushButton(VTLocalized::text("HISTORY_RESTORE"), this)) {
    setWindowTitle(VTLocalized::text("PLAY_HISTORY"));
    setAccessibleName(VTLocalized::text("PLAY_HISTORY"));
    setAccessibleDescription(VTLocalized::text("PLAY_HISTORY_DESCRIPTION"));
    list_->setColumnCount(3);
    list_->setHeaderLabels({VTLocalized::text("HISTORY_DATE"), VTLocalized::text("HISTORY_TITLE"),
                            VTLocalized::text("HISTORY_ARTIST")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setAllColumnsShowFocus(true);
    list_->header()->setStretchLastSection(true);
    list_->setAccessibleName(VTLocalized::text("HISTORY_LIST"));
    list_->setAccessibleDescription(VTLocalized::text("HISTORY_LIST_DESCRIPTION"));
    open_->setAccessibleName(VTLocalized::text("HISTORY_OPEN"));
    open_->setAccessibleDescription(VTLocalized::text("HISTORY_OPEN_DESCRIPTION"));
    restore_->setAccessibleName(VTLocalized::text("HISTORY_RESTORE"));
    restore_->setAccessibleDescription(VTLocalized::text("HISTORY_RESTORE_DESCRIPTION"));

    auto* box = new QDialogButtonBox(this);
    box->addButton(open_, QDialogButtonBox::ActionRole);
    box->addButton(restore_, QDialogButtonBox::ActionRole);
    QPushButton* close = box->addButton(QDialogButtonBox::Close);
    close->setAccessibleName(close->text());
    close->setAccessibleDescription(VTLocalized::text("HISTORY_CLOSE_DESCRIPTION"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addWidget(box);
    resize(560, 380);
    VTRecordAppearance::apply(this);

    connect(box, &QDialogButtonBox::rejected, this, &QDialog::close);
    // With no current row, row() is -1 and versionAt turns that into no version, so the click does
    // nothing.
    connect(open_, &QPushButton::clicked, this, [this] { openVersionAt(list_->currentIndex().row()); });
    connect(restore_, &QPushButton::clicked, this, [this] { restoreVersionAt(list_->currentIndex().row()); });
    connect(list_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { openVersionAt(list_->indexOfTopLevelItem(item)); });
    connect(list_, &QTreeWidget::currentItemChanged, this, &VTRecordHistoryWindow::updateButtons);
    // The queued connection runs reload from the event loop in this window's thread, so the list
    // is not rebuilt inside the call that changed the store.
    if (VTPlayRecordHandler* store = document_ ? document_->store() : nullptr)
        connect(store, &VTPlayRecordHandler::versionsChanged, this, &VTRecordHistoryWindow::reload,
                Qt::QueuedConnection);
    reload();
}

void VTRecordHistoryWindow::reload() {
    // Read before clear(), which deletes the items and their identifiers with them. It is -1 on
    // the first load.
    const qint64 current = versionAt(list_->currentIndex().row());
    list_->clear();
    VTPlayRecordHandler* store = document_ ? document_->store() : nullptr;
    if (!store)
        return;
    const QString unknown = VTLocalized::text("DETAIL_UNKNOWN");
    QList<QTreeWidgetItem*> items;
    for (const VTRecordVersion& version : store->otherVersions()) {
        // A version's content is taken as the sid in UTF-8; title and artist come from looking
        // that sid up in the store, so a song missing there shows the unknown text.
        const QString sid = QString::fromUtf8(version.content);
        const auto song = store->songWithSid(sid);
        auto* item = new QTreeWidgetItem;
        item->setText(0, QLocale().toString(version.date.toLocalTime(), QLocale::ShortFormat));
        item->setText(1, song && !song->title.isEmpty() ? song->title : unknown);
        item->setText(2, song && !song->artist.isEmpty() ? song->artist : unknown);
        item->setData(0, kVersionRole, version.identifier);
        items.append(item);
    }
    list_->addTopLevelItems(items);
    for (int column = 0; column < 2; ++column)
        list_->resizeColumnToContents(column);
    // Finds the earlier choice by identifier, because rows shift when a version is added. With 5
    // chosen in 7, 5, 3, a reload giving 9, 7, 5, 3 selects row 2; if 5 is gone, row 0 is chosen.
    int row = 0;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i]->data(0, kVersionRole).toLongLong() == current)
            row = i;
    }
    if (!items.isEmpty())
        list_->setCurrentItem(items[row]);
    // Needed for an empty list too, where setCurrentItem is not called to trigger it.
    updateButtons();
}

qint64 VTRecordHistoryWindow::versionAt(int row) const {
    // topLevelItem gives null for a row past the end, so both ends of the range lead to -1.
    const QTreeWidgetItem* item = row >= 0 ? list_->topLevelItem(row) : nullptr;
    return item ? item->data(0, kVersionRole).toLongLong() : -1;
}

void VTRecordHistoryWindow::openVersionAt(int row) {
    const qint64 identifier = versionAt(row);
    if (identifier >= 0 && documents_)
        documents_->openVersion(identifier);
}

void VTRecordHistoryWindow::restoreVersionAt(int row) {
    const qint64 identifier = versionAt(row);
    if (identifier >= 0 && documents_ && document_)
        documents_->restoreVersion(document_, identifier);
}

void VTRecordHistoryWindow::updateButtons() {
    // Identifier 0 counts as a version; a negative value means none.
    const bool chosen = versionAt(list_->currentIndex().row()) >= 0;
    open_->setEnabled(chosen);
    restore_->setEnabled(chosen);
}
