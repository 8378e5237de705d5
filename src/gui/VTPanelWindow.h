#pragma once
// The panel as an ordinary window, where the desktop shows no tray icon: a title bar, a taskbar
// entry with the program's icon, a line that says why, and the panel (VTPanel) inside. While it
// holds the panel, the panel no longer closes when another window becomes active; closing this
// window (its title bar, Alt+F4) reports `closed` and leaves the program running.
//
// Widgets: main thread.

#include <QWidget>

class QLabel;
class VTPanel;

class VTPanelWindow : public QWidget {
    Q_OBJECT
public:
    explicit VTPanelWindow(const QString& note, QWidget* parent = nullptr);

    // Takes the panel in (a child from now on); release() gives it back as a window of its own.
    void hold(VTPanel* panel);
    void release();
    VTPanel* panel() const { return panel_; }
    QLabel* noteLabel() const { return note_; }

Q_SIGNALS:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* note_;
    VTPanel* panel_ = nullptr;
};
