#pragma once
// The about panel: the program's display name, its version line and the donation button, which
// opens the home page of the program's web site in the browser.

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

class VTPrefsAboutView : public QWidget {
    Q_OBJECT
public:
    VTPrefsAboutView(const QString& displayName, const QString& shortVersion, const QString& buildNumber,
                     QWidget* parent = nullptr);

    // "%@.%@": the short version and the build number joined by a dot.
    static QString versionLine(const QString& shortVersion, const QString& buildNumber);

    QLabel* displayName = nullptr;
    QLabel* version = nullptr;
    QPushButton* donationButton = nullptr;
};
