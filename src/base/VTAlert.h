#pragma once
// Modal alerts, shown on the main thread whichever thread asks.
//
// The wiring point installs a presenter (message boxes in the GUI) as a VTDesktopHooks member. Callers on
// other threads wait until the alert is dismissed. Without a presenter (headless), the alert is written to
// standard output as one line and the first (default) button counts as pressed. Titles and messages are
// always shown as plain text.

#include "base/VTExport.h"

#include <QString>
#include <QStringList>

class VANTLE_EXPORT VTAlertPresenter {
public:
    enum class Style { Informational, Critical };
    virtual ~VTAlertPresenter() = default;
    // Shows the alert and returns the index of the pressed button in `buttons`.
    virtual int runModal(Style style, const QString& title, const QString& message,
                         const QStringList& buttons) = 0;
};

class VANTLE_EXPORT VTAlert {
public:
    using Style = VTAlertPresenter::Style;
    static int run(Style style, const QString& title, const QString& message, const QStringList& buttons);
};
