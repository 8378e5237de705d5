#pragma once
// The panel window: a frameless window that drops down from the tray icon with the account line,
// the cover view, the channel buttons, the playback controls and the volume slider.
//
// It stays above other windows (full-screen ones included where the window manager allows) and has
// a taskbar entry only when made with one (the setting showDockIcon is 1). When it stops being the
// active window while shown (the user clicked elsewhere, or pressed Escape) it emits resignedKey;
// the panel's controller then closes it. Every control takes keyboard focus and carries an
// accessible name and description. Wheel events anywhere on it are reported as scroll distances
// in points: a touchpad's pixel distance as it comes, a wheel notch as 5.

#include <QWidget>

class QLabel;
class VTButton;
class VTCoverControlView;
class VTLoadingIndicator;
class VTPopUpButton;
class VTVolumeSlideCell;

class VTPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMargin = 10;
    static constexpr double kWheelNotchDistance = 5.0;

    explicit VTPanel(bool taskbarEntry, QWidget* parent = nullptr);

    // Remakes the window's flags for a taskbar entry or none (takes effect when next shown).
    void setTaskbarEntry(bool taskbarEntry);
    // Makes it a window of its own again (frameless, on top), after another window held it.
    void restoreWindowFlags() { applyFlags(); }

    // Light or dark: the palette and the images' variants.
    void setDark(bool dark);
    bool isDark() const { return dark_; }

    VTButton* userButton() const { return userButton_; }
    QLabel* nameLabel() const { return nameLabel_; }
    VTButton* albumButton() const { return albumButton_; }
    VTButton* recordButton() const { return recordButton_; }
    VTButton* settingsButton() const { return settingsButton_; }
    VTButton* quitButton() const { return quitButton_; }
    VTCoverControlView* coverView() const { return coverView_; }
    VTLoadingIndicator* loadingIndicator() const { return loadingIndicator_; }
    QLabel* messageLabel() const { return messageLabel_; }
    VTPopUpButton* mainButton() const { return mainButton_; }
    VTPopUpButton* subButton() const { return subButton_; }
    VTPopUpButton* longMainButton() const { return longMainButton_; }
    VTButton* albumPageButton() const { return albumPageButton_; }
    VTButton* shareButton() const { return shareButton_; }
    VTButton* playButton() const { return playButton_; }
    VTButton* skipButton() const { return skipButton_; }
    VTButton* rateButton() const { return rateButton_; }
    VTButton* banButton() const { return banButton_; }
    VTVolumeSlideCell* volumeSlider() const { return volumeSlider_; }

    // Lays the channel buttons out for their visibility (the long button covers the other two).
    void layoutChannelButtons();

Q_SIGNALS:
    void resignedKey();
    void scrolled(double deltaY);

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // A close from the window manager (Alt+F4) closes the panel as losing the focus does, and the
    // window is kept (see PLTabPreferenceControl::closeEvent); other closes are a widget's.
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyFlags();
    void scroll(QWheelEvent* event);

    bool taskbarEntry_;
    bool dark_ = false;
    bool wasActive_ = false;

    VTButton* userButton_;
    QLabel* nameLabel_;
    VTButton* albumButton_;
    VTButton* recordButton_;
    VTButton* settingsButton_;
    VTButton* quitButton_;
    QWidget* coverArea_;
    VTCoverControlView* coverView_;
    VTLoadingIndicator* loadingIndicator_;
    QLabel* messageLabel_;
    QWidget* channelRow_;
    VTPopUpButton* mainButton_;
    VTPopUpButton* subButton_;
    VTPopUpButton* longMainButton_;
    VTButton* albumPageButton_;
    VTButton* shareButton_;
    VTButton* playButton_;
    VTButton* skipButton_;
    VTButton* rateButton_;
    VTButton* banButton_;
    VTVolumeSlideCell* volumeSlider_;
};
