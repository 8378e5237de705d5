#pragma once
// Alerts as message boxes (the GUI's VTAlertPresenter): the title and message shown as plain text,
// the buttons in the order given, the first one the default.

#include "base/VTAlert.h"

class VTMessageBoxPresenter : public VTAlertPresenter {
public:
    int runModal(Style style, const QString& title, const QString& message,
                 const QStringList& buttons) override;
};
