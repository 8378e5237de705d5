/*
 * Binds a form of controls to VTSettings in both directions. A control's signal writes its key
 * when the stored value differs, and valueChanged brings outside changes back into the control
 * with its signals blocked, so a refresh doesn't turn into another write. Start at login stands
 * apart: it reads and writes VTAutostartEntry and isn't refreshed from the settings. switchFor()
 * builds the five plain switches; the bit rate, the pro state and the history length are followed
 * by one observer in the constructor.
 */
#include "gui/VTPrefsGeneralView.h"

#include "base/VTAutostartEntry.h"
#include "base/VTErrorLog.h"
#include "base/VTLocalized.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {
using VTSettingKeys::kMusicQuality;
using VTSettingKeys::kVersionsLimit;
// Written by the account at login and logout; it has no registered default.
const QString kIsPro = QStringLiteral("isPro");
// The order is the pop-up's row order: entryForMusicQuality() returns rows by number, and
// applyProState() treats row 0 as the free one. A change here must be made there too.
constexpr int kRates[] = {64, 128, 192};
constexpr int kMaximumVersions = 10000;
} // namespace

// The settings are kept by reference and used by the handlers, so they must outlive the view.
VTPrefsGeneralView::VTPrefsGeneralView(VTSettings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
    setAccessibleName(VTLocalized::text("PREF_GENERAL"));

    muiscQuality = new QComboBox(this);
    muiscQuality->setObjectName(QStringLiteral("muiscQuality"));
    for (const int rate : kRates)
        muiscQuality->addItem(QStringLiteral("%1 kbps").arg(rate), rate);
    muiscQuality->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    muiscQuality->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    muiscQuality->setAccessibleName(VTLocalized::text("PREF_BITRATE_NAME"));
    muiscQuality->setAccessibleDescription(VTLocalized::text("PREF_BITRATE_DESCRIPTION"));
    muiscQuality->setToolTip(VTLocalized::text("PREF_BITRATE_DESCRIPTION"));
    // activated fires for a choice by the user, not for setCurrentIndex(), so selecting a row from
    // the settings writes nothing back.
    connect(muiscQuality, &QComboBox::activated, this, [this](int index) {
        const int rate = muiscQuality->itemData(index).toInt();
        // The shell's observer restarts the playlist at the new rate.
        if (settings_.integerForKey(kMusicQuality) != rate)
            settings_.setValue(kMusicQuality, rate);
    });

    enableNotification =
        switchFor(VTSettingKeys::kEnableNotification, "PREF_NOTIFICATIONS", "PREF_NOTIFICATIONS_DESCRIPTION");
    displayAlbumCoverOnDock =
        switchFor(VTSettingKeys::kDisplayAlbumCoverOnDock, "PREF_COVER_ICON", "PREF_COVER_ICON_DESCRIPTION");
    showDockIcon = switchFor(VTSettingKeys::kShowDockIcon, "PREF_TASKBAR", "PREF_TASKBAR_DESCRIPTION");
    useMediaKey = switchFor(VTSettingKeys::kUseMediaKey, "PREF_MEDIA_KEYS", "PREF_MEDIA_KEYS_DESCRIPTION");
    enableLogFile = switchFor(VTSettingKeys::kEnableLogFile, "PREF_LOG_FILE", "PREF_LOG_FILE_DESCRIPTION");

    startAtLogin = new QCheckBox(VTLocalized::text("PREF_START_AT_LOGIN"), this);
    startAtLogin->setObjectName(QStringLiteral("startAtLogin"));
    startAtLogin->setAccessibleName(VTLocalized::text("PREF_START_AT_LOGIN"));
    startAtLogin->setAccessibleDescription(VTLocalized::text("PREF_START_AT_LOGIN_DESCRIPTION"));
    startAtLogin->setToolTip(VTLocalized::text("PREF_START_AT_LOGIN_DESCRIPTION"));
    // Set before the handler is connected, so showing the present state doesn't write the entry
    // again.
    startAtLogin->setChecked(VTAutostartEntry::isEnabled());
    connect(startAtLogin, &QCheckBox::toggled, this, [this](bool on) {
        QString error;
        if (VTAutostartEntry::setEnabled(on, &error))
            return;
        // The entry could not be changed: log why, then put the box back to what isEnabled()
        // reports.
        VTErrorLog::logErrorWith(QStringLiteral("VTPrefsGeneralView"), QStringLiteral("startAtLogin"), error);
        // Without the blocker, setting the box back would fire toggled and try to write the entry
        // again.
        const QSignalBlocker blocker(startAtLogin);
        startAtLogin->setChecked(VTAutostartEntry::isEnabled());
    });

    versionsLimit = new QSpinBox(this);
    versionsLimit->setObjectName(kVersionsLimit);
    versionsLimit->setRange(0, kMaximumVersions);
    versionsLimit->setAccessibleName(VTLocalized::text("PREF_HISTORY_LENGTH_NAME"));
    versionsLimit->setAccessibleDescription(VTLocalized::text("PREF_HISTORY_LENGTH_DESCRIPTION"));
    versionsLimit->setToolTip(VTLocalized::text("PREF_HISTORY_LENGTH_DESCRIPTION"));
    // Done before the connect below, so a stored value outside the range isn't overwritten: 20000
    // shows as 10000 and stays stored as 20000 until the number is changed.
    versionsLimit->setValue(static_cast<int>(settings_.integerForKey(kVersionsLimit)));
    connect(versionsLimit, &QSpinBox::valueChanged, this, [this](int value) {
        if (settings_.integerForKey(kVersionsLimit) != value)
            settings_.setValue(kVersionsLimit, value);
    });

    resetButton = new QPushButton(VTLocalized::text("PREF_RESET"), this);
    resetButton->setAutoDefault(false);
    resetButton->setAccessibleName(VTLocalized::text("PREF_RESET"));
    resetButton->setAccessibleDescription(VTLocalized::text("PREF_RESET_DESCRIPTION"));
    resetButton->setToolTip(VTLocalized::text("PREF_RESET_DESCRIPTION"));
    // The controls aren't set here; the valueChanged handlers bring them up to date.
    connect(resetButton, &QPushButton::clicked, this, [this] { settings_.revertToInitialValues(); });

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto label = [this](const char* key, QWidget* buddy) {
        auto* l = new QLabel(VTLocalized::text(key), this);
        l->setTextFormat(Qt::PlainText);
        l->setBuddy(buddy);
        return l;
    };
    form->addRow(label("PREF_BITRATE", muiscQuality), muiscQuality);
    auto* switches = new QVBoxLayout;
    switches->setSpacing(6);
    for (QCheckBox* box : {enableNotification, displayAlbumCoverOnDock, showDockIcon, useMediaKey,
                           enableLogFile, startAtLogin})
        switches->addWidget(box);
    auto* showLabel = new QLabel(VTLocalized::text("PREF_BEHAVIOUR"), this);
    showLabel->setTextFormat(Qt::PlainText);
    form->addRow(showLabel, switches);
    auto* versionsRow = new QHBoxLayout;
    versionsRow->addWidget(versionsLimit);
    auto* versionsUnit = new QLabel(VTLocalized::text("PREF_HISTORY_LENGTH_UNIT"), this);
    versionsUnit->setTextFormat(Qt::PlainText);
    versionsRow->addWidget(versionsUnit);
    versionsRow->addStretch(1);
    form->addRow(label("PREF_HISTORY_LENGTH", versionsLimit), versionsRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(resetButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->addStretch(1);
    setMinimumWidth(460);

    setTabOrder(muiscQuality, enableNotification);
    setTabOrder(enableNotification, displayAlbumCoverOnDock);
    setTabOrder(displayAlbumCoverOnDock, showDockIcon);
    setTabOrder(showDockIcon, useMediaKey);
    setTabOrder(useMediaKey, enableLogFile);
    setTabOrder(enableLogFile, versionsLimit);
    setTabOrder(versionsLimit, resetButton);

    connect(&settings_, &VTSettings::valueChanged, this, [this](const QString& key, const QVariant&) {
        if (key == kMusicQuality) {
            selectMusicQualityEntry();
        } else if (key == kIsPro) {
            applyProState();
        } else if (key == kVersionsLimit) {
            // setValue() would otherwise fire the spin box's handler, which would store the
            // clamped number over a larger one that had just been set.
            const QSignalBlocker blocker(versionsLimit);
            versionsLimit->setValue(static_cast<int>(settings_.integerForKey(kVersionsLimit)));
        }
    });
    // The observer reports later changes and not the present state, so both are applied once by
    // hand.
    selectMusicQualityEntry();
    applyProState();
}

// Any other rate lands on the last row: 0 and 320 both show as 192 kbps, while the setting keeps
// its own value.
int VTPrefsGeneralView::entryForMusicQuality(qint64 quality) {
    if (quality == 64)
        return 0;
    if (quality == 128)
        return 1;
    return 2;
}

void VTPrefsGeneralView::selectMusicQualityEntry() {
    const QSignalBlocker blocker(muiscQuality);
    muiscQuality->setCurrentIndex(entryForMusicQuality(settings_.integerForKey(kMusicQuality)));
}

void VTPrefsGeneralView::applyProState() {
    // A QComboBox uses a QStandardItemModel unless given another model; the per-row access below
    // needs that type.
    auto* model = qobject_cast<QStandardItemModel*>(muiscQuality->model());
    if (!model)
        return;
    const bool pro = settings_.boolForKey(kIsPro);
    // Row 0, 64 kbps, stays open to everyone. A disabled row can't be picked by the user, but
    // setCurrentIndex() still selects it, so a stored 192 is shown without a pro account too.
    for (int row = 1; row < model->rowCount(); ++row)
        if (QStandardItem* item = model->item(row))
            item->setEnabled(pro);
}

// Makes one check box bound to key in both directions, with the key as its object name. The view
// is the box's parent and so owns it; the caller just keeps the pointer.
QCheckBox* VTPrefsGeneralView::switchFor(const QString& key, const char* titleKey,
                                         const char* descriptionKey) {
    auto* box = new QCheckBox(VTLocalized::text(titleKey), this);
    box->setObjectName(key);
    box->setAccessibleName(VTLocalized::text(titleKey));
    box->setAccessibleDescription(VTLocalized::text(descriptionKey));
    box->setToolTip(VTLocalized::text(descriptionKey));
    // Set before toggled is connected, so building the view stores nothing.
    box->setChecked(settings_.switchForKey(key));
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
        const qint64 value = on ? 1 : 0;
        // Any number but 1 reads as off: an "off" that is already off is left as stored.
        if ((settings_.switchForKey(key)) != on)
            settings_.setValue(key, value);
    });
    // The box is the context object, so the connection ends with it and the captured pointer isn't
    // used after that.
    connect(&settings_, &VTSettings::valueChanged, box,
            [this, box, key](const QString& changed, const QVariant&) {
                if (changed != key)
                    return;
                const QSignalBlocker blocker(box);
                box->setChecked(settings_.switchForKey(key));
            });
    return box;
}
