#pragma once
// The general panel: the bit rate and the switches a user expects to change.
//
// Every control is bound to its settings key: a change by the user is stored at once, and a change
// made elsewhere (the panel's bit-rate bar, a login, a reset) shows here at once. Switches store 1
// or 0. Rates above 64 kbps need a paid account ("isPro"), as on the panel's bit-rate bar.
// "Reset" restores the initial values of the thirteen registered settings.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class VTSettings;

class VTPrefsGeneralView : public QWidget {
    Q_OBJECT
public:
    explicit VTPrefsGeneralView(VTSettings& settings, QWidget* parent = nullptr);

    // The pop-up entry of a bit rate: 64 → 0, 128 → 1, any other value → 2.
    static int entryForMusicQuality(qint64 quality);
    // Selects the pop-up's entry by "musicQuality".
    void selectMusicQualityEntry();

    QComboBox* muiscQuality = nullptr;
    QCheckBox* enableNotification = nullptr;
    QCheckBox* displayAlbumCoverOnDock = nullptr;
    QCheckBox* showDockIcon = nullptr;
    QCheckBox* useMediaKey = nullptr;
    QCheckBox* enableLogFile = nullptr;
    // Start at login: writes or removes the autostart entry (VTAutostartEntry), no setting.
    QCheckBox* startAtLogin = nullptr;
    QSpinBox* versionsLimit = nullptr;
    QPushButton* resetButton = nullptr;

private:
    QCheckBox* switchFor(const QString& key, const char* titleKey, const char* descriptionKey);
    void applyProState();

    VTSettings& settings_;
};
