/*
 * Builds the whole detail tab once, in the constructor, from values it is handed; nothing is
 * refreshed later. The constructor stores the facts and songs, then initWithBaseInformation fills
 * two tables and a text view and wraps each in a collapsible section. Both tables come from
 * buildTableView, are filled through cell and are then fixed to the height of their rows, in that
 * order, because the height is measured from the finished rows.
 */
#include "gui/VTDetailViewController.h"

#include "album/VTAlbumDetails.h"
#include "base/VTLocalized.h"
#include "gui/VTCollapsibleSection.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The item is handed to a table through setItem, which takes ownership. The flags leave out
// selecting and editing, and the tooltip gives the full text where a narrow column cuts it.
QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    item->setToolTip(text);
    return item;
}

// The table shows all its rows: the tab scrolls as a whole.
void fitHeight(QTableWidget* table) {
    // Needs final row heights, so resizeRowsToContents comes first. With a frame of 1 and nine
    // rows of 24 the height is 2 + 216 = 218; a table without rows gets 6 instead of collapsing to
    // its frame.
    int height = 2 * table->frameWidth();
    for (int row = 0; row < table->rowCount(); ++row)
        height += table->rowHeight(row);
    table->setFixedHeight(std::max(height, 2 * table->frameWidth() + 4));
}
} // namespace

QTableWidget* VTDetailViewController::buildTableView(QWidget* parent) {
    auto* table = new QTableWidget(0, 2, parent);
    table->setHorizontalHeaderItem(0, new QTableWidgetItem(QStringLiteral("k")));
    table->setHorizontalHeaderItem(1, new QTableWidgetItem(QStringLiteral("v")));
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Reachable with the Tab key, while a click does not take the focus.
    table->setFocusPolicy(Qt::TabFocus);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With its height fixed to its rows, the table has nothing to scroll itself. A caller that
    // skips fitHeight would leave rows out of reach.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The first column is as wide as its longest text and the second takes the rest of the width.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return table;
}

VTDetailViewController::VTDetailViewController(const QMap<QString, QString>& info,
                                               const std::optional<QString>& summary,
                                               const QStringList& songs, QWidget* parent)
    : QWidget(parent), baseInfoDict_(info), songsArray_(songs) {
    setAccessibleName(VTLocalized::text("DETAIL"));
    setAccessibleDescription(VTLocalized::text("DETAIL_DESCRIPTION"));
    initWithBaseInformation(summary);
}

void VTDetailViewController::initWithBaseInformation(const std::optional<QString>& summary) {
    // The translated label is both the text shown and the key looked up in baseInfoDict_, so the
    // caller must have built the map with the same translations.
    for (const char* key : VTAlbumDetails::rowKeys())
        baseInfoKeys_.append(VTLocalized::text(key));
    const QString unknown = VTLocalized::text("DETAIL_UNKNOWN");

    baseInformationView_ = buildTableView(this);
    baseInformationView_->setAccessibleName(VTLocalized::text("DETAIL_ALBUM_INFO"));
    baseInformationView_->setAccessibleDescription(VTLocalized::text("DETAIL_ALBUM_INFO_DESCRIPTION"));
    baseInformationView_->setRowCount(static_cast<int>(baseInfoKeys_.size()));
    for (int i = 0; i < baseInfoKeys_.size(); ++i) {
        baseInformationView_->setItem(i, 0, cell(baseInfoKeys_[i]));
        // The fallback applies only to a missing key; a key that is present with an empty value
        // gives an empty cell.
        baseInformationView_->setItem(i, 1, cell(baseInfoDict_.value(baseInfoKeys_[i], unknown)));
    }
    baseInformationView_->resizeRowsToContents();
    fitHeight(baseInformationView_);

    summaryView_ = new QPlainTextEdit(this);
    summaryView_->setReadOnly(true);
    // No summary shows the "unknown" text, while a summary that is present but empty stays empty.
    summaryView_->setPlainText(summary ? *summary : unknown);
    summaryView_->setMinimumSize(400, 200);
    summaryView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    summaryView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Unlike the tables, the summary keeps one height and scrolls inside it, so a long text does
    // not stretch the tab.
    summaryView_->setFixedHeight(200);
    summaryView_->setAccessibleName(VTLocalized::text("DETAIL_ABSTRACT"));
    summaryView_->setAccessibleDescription(VTLocalized::text("DETAIL_ABSTRACT_DESCRIPTION"));

    songsView_ = buildTableView(this);
    songsView_->setAccessibleName(VTLocalized::text("DETAIL_SONGS"));
    songsView_->setAccessibleDescription(VTLocalized::text("DETAIL_SONGS_DESCRIPTION"));
    songsView_->setRowCount(static_cast<int>(songsArray_.size()));
    for (int i = 0; i < songsArray_.size(); ++i) {
        songsView_->setItem(i, 0, cell(QString::number(i + 1)));
        songsView_->setItem(i, 1, cell(songsArray_[i]));
    }
    songsView_->resizeRowsToContents();
    fitHeight(songsView_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    // Title key, content and starting state, in the order shown from top to bottom; false leaves
    // the summary collapsed.
    const std::pair<const char*, std::pair<QWidget*, bool>> sections[] = {
        {"DETAIL_ALBUM_INFO", {baseInformationView_, true}},
        {"DETAIL_ABSTRACT", {summaryView_, false}},
        {"DETAIL_SONGS", {songsView_, true}},
    };
    for (const auto& [key, content] : sections) {
        auto* section = new VTCollapsibleSection(VTLocalized::text(key), content.first, content.second, this);
        sections_.append(section);
        layout->addWidget(section);
    }
    // Takes up the spare height, so the sections stay together at the top when some are collapsed.
    layout->addStretch(1);
}
