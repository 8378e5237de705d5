#pragma once
// The album window's detail tab: the album facts (nine rows, "DETAIL_UNKNOWN" where the answer had
// nothing), the summary (collapsed at first) and the track list numbered from 1, as collapsible
// sections. Every text is shown as plain text; nothing is editable or selectable.

#include <QMap>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPlainTextEdit;
class QTableWidget;
class VTCollapsibleSection;

class VTDetailViewController : public QWidget {
    Q_OBJECT
public:
    // info: row label text -> value; summary: none when the answer had none.
    VTDetailViewController(const QMap<QString, QString>& info, const std::optional<QString>& summary,
                           const QStringList& songs, QWidget* parent = nullptr);

    QStringList baseInfoKeys() const { return baseInfoKeys_; }
    QMap<QString, QString> baseInfoDict() const { return baseInfoDict_; }
    QStringList songsArray() const { return songsArray_; }

    QTableWidget* baseInformationView() const { return baseInformationView_; }
    QTableWidget* songsView() const { return songsView_; }
    QPlainTextEdit* summaryView() const { return summaryView_; }
    QList<VTCollapsibleSection*> sections() const { return sections_; }

    // A two-column table ("k" and "v") that shows rows without selection or editing.
    static QTableWidget* buildTableView(QWidget* parent);

private:
    void initWithBaseInformation(const std::optional<QString>& summary);

    QMap<QString, QString> baseInfoDict_;
    QStringList baseInfoKeys_;
    QStringList songsArray_;
    QTableWidget* baseInformationView_ = nullptr;
    QTableWidget* songsView_ = nullptr;
    QPlainTextEdit* summaryView_ = nullptr;
    QList<VTCollapsibleSection*> sections_;
};
