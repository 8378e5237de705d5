/*
 * Builds the shortcuts panel from a table of six rows, each joining a settings key to a recorder,
 * and keeps the recorders in step with the binder and the settings. The binder reports refused
 * grabs by settings key, which is mapped back to a recorder. A change of the media key setting
 * enables or disables the play and skip recorders. The binder may be null; otherwise it must
 * outlive the view, which unregisters from it on destruction.
 */
#include "gui/VTPrefsShortcutsView.h"

#include "base/VTLocalized.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "base/VTShortcutBinder.h"
#include "gui/VTPrefsStyle.h"
#include "gui/VTShortcutRecorder.h"

#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
using VTSettingKeys::kUseMediaKey;

// Refers to the key string without copying it, so the key must outlive the table.
struct Row {
    const QString& settingsKey;
    const char* titleKey;
};
// The order of the rows, and of the tab chain.
const Row kRows[] = {
    {VTSettingKeys::kPlayShortcut, "PREF_SHORTCUT_PLAY"},
    {VTSettingKeys::kSkipShortcut, "PREF_SHORTCUT_SKIP"},
    {VTSettingKeys::kRateShortcut, "PREF_SHORTCUT_RATE"},
    {VTSettingKeys::kBanShortcut, "PREF_SHORTCUT_BAN"},
    {VTSettingKeys::kTogglePanelShortcut, "PREF_SHORTCUT_PANEL"},
    {VTSettingKeys::kShowPrefsPanel, "PREF_SHORTCUT_PREFS"},
};
} // namespace

// Creates the recorders and notes first and registers for changes last, so the callbacks find the
// widgets in place.
VTPrefsShortcutsView::VTPrefsShortcutsView(VTSettings& settings, VTShortcutBinder* binder, QWidget* parent)
    : QWidget(parent), settings_(settings), binder_(binder) {
    setAccessibleName(VTLocalized::text("PREF_SHORTCUTS"));
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Runs parallel to kRows and must keep its order and length: at i = 3 the row for kBanShortcut
    // fills banShortcut. A mismatch would tie a member to the wrong setting.
    VTShortcutRecorder** fields[] = {&playShortcut, &skipShortcut,        &rateShortcut,
                                     &banShortcut,  &togglePanelShortcut, &showPrefsPanel};
    QWidget* previous = nullptr;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const QString& key = kRows[i].settingsKey;
        auto* recorder = new VTShortcutRecorder(key, settings_, this);
        recorder->setObjectName(key);
        const QString title = VTLocalized::text(kRows[i].titleKey);
        recorder->setAccessibleName(title);
        recorder->setAccessibleDescription(VTLocalized::text("PREF_SHORTCUT_RECORDER_DESCRIPTION"));
        // Returns the refusal text, or an empty string to accept. The recorder's own key is
        // skipped, so entering its present combination again is no duplicate; the same combination
        // on another recorder is. The null test covers members not yet filled while the loop runs.
        recorder->setValidator([this, key](const QKeySequence& sequence) -> QString {
            for (VTShortcutRecorder* other : recorders())
                if (other && other->settingsKey() != key && other->keySequence() == sequence)
                    return VTLocalized::text("PREF_SHORTCUT_DUPLICATE");
            return {};
        });
        // Picks up a refusal that happened before this view existed, as the observer is added only
        // further down.
        if (binder_)
            recorder->setTaken(binder_->isGrabRefused(key));
        auto* label = new QLabel(title, this);
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(recorder);
        form->addRow(label, recorder);
        *fields[i] = recorder;
        // Chains each recorder to the one before it, so Tab follows the table's order.
        if (previous)
            setTabOrder(previous, recorder);
        previous = recorder;
    }

    mediaKeyNote_ = new QLabel(VTLocalized::text("PREF_SHORTCUT_MEDIA_KEYS_NOTE"), this);
    mediaKeyNote_->setTextFormat(Qt::PlainText);
    mediaKeyNote_->setWordWrap(true);
    // A remark, not a control: secondary text, not the disabled grey.
    mediaKeyNote_->setPalette(VTPrefsStyle::secondaryPalette(palette()));

    unavailable_ = new QLabel(VTLocalized::text("PREF_SHORTCUTS_NEED_X11"), this);
    unavailable_->setTextFormat(Qt::PlainText);
    unavailable_->setWordWrap(true);
    unavailable_->setAccessibleName(VTLocalized::text("PREF_SHORTCUTS_NEED_X11"));
    unavailable_->setVisible(!binder_ || !binder_->isAvailable());

    // Which path the keys take, and the commands a desktop's own keyboard settings can bind.
    const QString mechanism = binder_ ? binder_->mechanism() : QString();
    auto* path =
        new QLabel(VTLocalized::text(mechanism == QLatin1String("portal") ? "PREF_SHORTCUTS_VIA_PORTAL"
                                     : mechanism == QLatin1String("x11")  ? "PREF_SHORTCUTS_VIA_X11"
                                                                          : "PREF_SHORTCUTS_VIA_NONE"),
                   this);
    path->setObjectName(QStringLiteral("shortcutPath"));
    path->setTextFormat(Qt::PlainText);
    path->setWordWrap(true);
    path->setAccessibleName(path->text());
    auto* commands = new QLabel(VTLocalized::text("PREF_SHORTCUTS_COMMANDS"), this);
    commands->setObjectName(QStringLiteral("shortcutCommands"));
    commands->setTextFormat(Qt::PlainText);
    commands->setWordWrap(true);
    // Lets the user select the commands and copy them into the desktop's own settings.
    commands->setTextInteractionFlags(Qt::TextSelectableByMouse);
    commands->setAccessibleName(VTLocalized::text("PREF_SHORTCUTS_COMMANDS_NAME"));
    commands->setAccessibleDescription(commands->text());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addLayout(form);
    layout->addWidget(mediaKeyNote_);
    layout->addWidget(unavailable_);
    layout->addWidget(path);
    layout->addWidget(commands);
    layout->addStretch(1);
    setMinimumWidth(460);

    if (binder_) {
        // The callback holds a plain pointer to this view, so the token is kept for the destructor
        // to remove it. A key without a recorder here is ignored.
        observerToken_ = binder_->addGrabObserver([this](const QString& key, bool refused) {
            if (VTShortcutRecorder* recorder = recorderForKey(key))
                recorder->setTaken(refused);
        });
    }
    connect(&settings_, &VTSettings::valueChanged, this, [this](const QString& key, const QVariant&) {
        if (key == kUseMediaKey)
            applyMediaKeySetting();
    });
    // The signal reports later changes only, so the present value is applied once by hand.
    applyMediaKeySetting();
}

// Without this the binder would go on calling into a destroyed view. With no binder nothing was
// registered.
VTPrefsShortcutsView::~VTPrefsShortcutsView() {
    if (binder_)
        binder_->removeGrabObserver(observerToken_);
}

// Same order as kRows. Entries are null until the constructor has reached their row, so callers
// during construction must test them.
QList<VTShortcutRecorder*> VTPrefsShortcutsView::recorders() const {
    return {playShortcut, skipShortcut, rateShortcut, banShortcut, togglePanelShortcut, showPrefsPanel};
}

// A linear search over the six; null when no recorder has the key.
VTShortcutRecorder* VTPrefsShortcutsView::recorderForKey(const QString& settingsKey) const {
    for (VTShortcutRecorder* recorder : recorders())
        if (recorder && recorder->settingsKey() == settingsKey)
            return recorder;
    return nullptr;
}

// Needs the two recorders and the note to exist, so the constructor calls it after creating them.
// Only the enabled state changes; the stored shortcuts are not touched here.
void VTPrefsShortcutsView::applyMediaKeySetting() {
    const bool mediaKeys = settings_.switchForKey(kUseMediaKey);
    playShortcut->setEnabled(!mediaKeys);
    skipShortcut->setEnabled(!mediaKeys);
    mediaKeyNote_->setVisible(mediaKeys);
}

// The note has a palette of its own, derived from the view's, so it has to be derived again when
// that changes. Setting it on the child does not bring this handler of the parent round again.
void VTPrefsShortcutsView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        mediaKeyNote_->setPalette(VTPrefsStyle::secondaryPalette(palette()));
    QWidget::changeEvent(event);
}
