#pragma once
// The desktop's file dialogs (QFileDialog) and the progress window of the file operations they
// start (import and export of play record files).

#include "base/VTFileDialogs.h"

#include <QHash>
#include <QPointer>

#include <QProgressDialog>

class VTQtFileDialogs : public VTFileDialogs {
public:
    VTQtFileDialogs();
    ~VTQtFileDialogs() override;

    std::optional<QString> runSavePanel(const QString& title, const QString& prompt,
                                        const QStringList& allowedFileTypes) override;
    std::optional<QString> runOpenPanel(const QString& title, const QString& prompt,
                                        const QStringList& allowedFileTypes) override;

    int beginProgressIndicator(const QString& text) override;
    void endProgressIndicator(int token) override;

    // The progress window of a token while it runs (it appears after kProgressDelayMs).
    QProgressDialog* progressWindow(int token) const { return progress_.value(token); }
    static constexpr int kProgressDelayMs = 300;

    // The name filter of a list of extensions ("Play Record (*.vtrecord)").
    static QString nameFilterFor(const QStringList& allowedFileTypes);
    // path with the first extension appended when it carries none of them.
    static QString withExtension(const QString& path, const QStringList& allowedFileTypes);

private:
    QHash<int, QPointer<QProgressDialog>> progress_;
    int nextToken_ = 1;
};
