#pragma once
// What the preference window asks of the object that supplies its panels.
//
// Panels are addressed by index, which is also the toolbar item's tag. A panel without a view
// (the flexible space) takes no part in switching. The two appearance hooks are optional: the
// defaults do nothing.

#include <QIcon>
#include <QString>

#include <optional>

class QWidget;

class PLTabPreferenceControlDelegate {
public:
    virtual ~PLTabPreferenceControlDelegate() = default;

    virtual int countOfPreferencePanels() = 0;
    virtual QString titleForPreferencePanelAt(int index) = 0;
    virtual QIcon imageForPreferencePanelAt(int index) = 0;
    // The view to show for the panel now; null for none. Owned by the delegate.
    virtual QWidget* panelViewForPreferencePanelAt(int index) = 0;
    // The toolbar identifier of the panel; absent gives the decimal index text.
    virtual std::optional<QString> identifyForPreferencePanelAt(int /*index*/) { return std::nullopt; }

    virtual void prefViewWillAppear(QWidget* /*view*/, int /*index*/) {}
    virtual void prefViewDidAppear(QWidget* /*view*/, int /*index*/) {}
};
