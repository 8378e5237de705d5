#pragma once
// The shortcuts panel: one recorder for each of the six global shortcuts.
//
// Each recorder is bound to its settings key; the binder re-grabs on every change and reports a
// refused grab, which the recorder shows as taken at once. While "useMediaKey" reads 1 the play
// and skip recorders are disabled, as the media keys serve those two. Without a working binder
// (Wayland, no X display) a line says that global shortcuts need X11. A combination already on
// another of the six keys is refused.

#include <QList>
#include <QWidget>

class QLabel;
class VTSettings;
class VTShortcutBinder;
class VTShortcutRecorder;

class VTPrefsShortcutsView : public QWidget {
    Q_OBJECT
public:
    VTPrefsShortcutsView(VTSettings& settings, VTShortcutBinder* binder, QWidget* parent = nullptr);
    ~VTPrefsShortcutsView() override;

    VTShortcutRecorder* playShortcut = nullptr;
    VTShortcutRecorder* skipShortcut = nullptr;
    VTShortcutRecorder* rateShortcut = nullptr;
    VTShortcutRecorder* banShortcut = nullptr;
    VTShortcutRecorder* togglePanelShortcut = nullptr;
    VTShortcutRecorder* showPrefsPanel = nullptr;

    QList<VTShortcutRecorder*> recorders() const;
    VTShortcutRecorder* recorderForKey(const QString& settingsKey) const;
    // The "need X11" line; hidden while the binder works.
    QLabel* unavailableLabel() const { return unavailable_; }

    // The remark about the media keys, in the secondary colour.
    QLabel* mediaKeyNote() const { return mediaKeyNote_; }

protected:
    // The remark follows the palette (light or dark).
    void changeEvent(QEvent* event) override;

private:
    void applyMediaKeySetting();

    VTSettings& settings_;
    VTShortcutBinder* binder_;
    int observerToken_ = 0;
    QLabel* unavailable_ = nullptr;
    QLabel* mediaKeyNote_ = nullptr;
};
