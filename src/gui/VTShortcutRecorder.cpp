/*
 * Turns key presses on a button into a stored shortcut. The button's events pass through
 * eventFilter(), which acts only while recording_ is set: it ends the recording, clears the
 * shortcut, or has sequenceForKeyPress() judge the chord and store() validate and save it. The
 * combination itself is not kept in a member but read from the settings each time, so refresh()
 * can rebuild the display from the settings, recording_, refusal_ and taken_ after any change.
 */
#include "gui/VTShortcutRecorder.h"

#include "base/VTLocalized.h"
#include "base/VTSettings.h"
#include "gui/VTPrefsStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Besides modifiers and lock keys this takes in 0 and Key_unknown, presses that name no usable
// key, so none of them ends up in a sequence.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_unknown:
    case 0:
        return true;
    default:
        return false;
    }
}

// Keys that do not type text, so a grab of them alone takes nothing from the user.
bool standsAlone(int key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return true;
    switch (key) {
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPause:
    case Qt::Key_MediaStop:
    case Qt::Key_MediaNext:
    case Qt::Key_MediaPrevious:
    case Qt::Key_Pause:
        return true;
    default:
        return false;
    }
}

} // namespace

VTShortcutRecorder::VTShortcutRecorder(const QString& settingsKey, VTSettings& settings, QWidget* parent)
    : QWidget(parent), settingsKey_(settingsKey), settings_(settings) {
    button_ = new QPushButton(this);
    // In a dialog, Qt would otherwise make this an auto-default button that Enter can click.
    button_->setAutoDefault(false);
    button_->setMinimumWidth(150);
    // The filter sees the keys before the button does, so Space can be part of a chord instead of
    // clicking the button.
    button_->installEventFilter(this);
    button_->setAccessibleDescription(VTLocalized::text("PREF_SHORTCUT_RECORDER_DESCRIPTION"));
    connect(button_, &QPushButton::clicked, this, [this] {
        if (recording_)
            cancelRecording();
        else
            startRecording();
    });

    clearButton_ = new QToolButton(this);
    clearButton_->setText(QStringLiteral("\u00d7"));
    clearButton_->setAutoRaise(true);
    clearButton_->setAccessibleName(VTLocalized::text("PREF_SHORTCUT_CLEAR"));
    clearButton_->setAccessibleDescription(VTLocalized::text("PREF_SHORTCUT_CLEAR_DESCRIPTION"));
    clearButton_->setToolTip(VTLocalized::text("PREF_SHORTCUT_CLEAR"));
    connect(clearButton_, &QToolButton::clicked, this, [this] { clearShortcut(); });

    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    QFont small = status_->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    status_->setFont(small);
    status_->hide();

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(button_, 1);
    row->addWidget(clearButton_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addLayout(row);
    column->addWidget(status_);
    setFocusProxy(button_);

    // A refusal concerns an earlier attempt and no longer fits once the stored value changes. The
    // settings object is held by reference and must outlive the recorder.
    connect(&settings_, &VTSettings::valueChanged, this, [this](const QString& key, const QVariant&) {
        if (key == settingsKey_) {
            refusal_.clear();
            refresh();
        }
    });
    refresh();
}

QKeySequence VTShortcutRecorder::keySequence() const {
    return QKeySequence::fromString(settings_.stringForKey(settingsKey_), QKeySequence::PortableText);
}

QKeySequence VTShortcutRecorder::sequenceForKeyPress(int key, Qt::KeyboardModifiers modifiers) {
    if (isModifierKey(key))
        return {};
    // Drops flags such as the keypad one, which would otherwise become part of the stored
    // combination.
    modifiers &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    const bool chord = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Shift does not count as a chord, since Shift+A is ordinary typing: it gives an empty
    // sequence, while Ctrl+Shift+A, F5 and Shift+F5 are recorded.
    if (!chord && !standsAlone(key))
        return {};
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

void VTShortcutRecorder::startRecording() {
    if (recording_ || !isEnabled())
        return;
    recording_ = true;
    refusal_.clear();
    // Key events go to the focused widget, and the filter watches only the button, so recording
    // needs the focus there.
    button_->setFocus(Qt::OtherFocusReason);
    refresh();
    Q_EMIT recordingChanged(true);
}

void VTShortcutRecorder::cancelRecording() {
    if (!recording_)
        return;
    recording_ = false;
    refresh();
    Q_EMIT recordingChanged(false);
}

void VTShortcutRecorder::clearShortcut() {
    // Does nothing when no recording runs; otherwise listeners hear that recording ended before
    // the setting changes.
    cancelRecording();
    refusal_.clear();
    settings_.setValue(settingsKey_, QString());
    // An unbound key cannot be held by another program, and a flag left over would show up with
    // the next combination.
    taken_ = false;
    refresh();
}

void VTShortcutRecorder::store(const QKeySequence& sequence) {
    // Cleared before the validator and the settings write, so a refresh() caused by either shows
    // the combination and not the recording prompt.
    recording_ = false;
    if (validator_) {
        // The assignment also wipes an older refusal when the chord is accepted. A refused chord
        // leaves the stored one in force.
        refusal_ = validator_(sequence);
        if (!refusal_.isEmpty()) {
            refresh();
            Q_EMIT recordingChanged(false);
            return;
        }
    }
    // The binder re-grabs on the change and reports through setTaken before this returns.
    settings_.setValue(settingsKey_, sequence.toString(QKeySequence::PortableText));
    refresh();
    Q_EMIT recordingChanged(false);
}

void VTShortcutRecorder::setTaken(bool taken) {
    taken_ = taken;
    refresh();
}

QString VTShortcutRecorder::statusText() const {
    // isHidden() reflects the label's own hide flag, so the text can be read even while the window
    // is not on screen.
    return status_->isHidden() ? QString() : status_->text();
}

void VTShortcutRecorder::showStatus(const QString& text) {
    status_->setText(text);
    status_->setHidden(text.isEmpty());
}

// The stored combination is read afresh here, so callers change the state first and then call
// this.
void VTShortcutRecorder::refresh() {
    const QKeySequence sequence = keySequence();
    const QString shown = sequence.isEmpty() ? VTLocalized::text("PREF_SHORTCUT_NONE")
                                             : sequence.toString(QKeySequence::NativeText);
    button_->setText(recording_ ? VTLocalized::text("PREF_SHORTCUT_RECORDING") : shown);
    // The name keeps the stored combination even during recording, when the button's text is
    // replaced by the prompt.
    button_->setAccessibleName(VTLocalized::text("PREF_SHORTCUT_RECORDER") + QStringLiteral(": ") + shown);
    // With the recorder disabled this disables the clear button explicitly, and Qt does not undo
    // that along with the parent; changeEvent() refreshes on EnabledChange for that reason.
    clearButton_->setEnabled(!sequence.isEmpty() && isEnabled());
    // A refusal wins over "taken", because it answers the user's latest attempt.
    if (!refusal_.isEmpty())
        showStatus(refusal_);
    else if (taken_ && !sequence.isEmpty())
        showStatus(VTLocalized::text("PREF_SHORTCUT_TAKEN"));
    else
        showStatus({});
    status_->setPalette(VTPrefsStyle::warningPalette(palette()));
}

void VTShortcutRecorder::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled())
            cancelRecording();
        refresh();
    } else if (event->type() == QEvent::PaletteChange) {
        refresh();
    }
    QWidget::changeEvent(event);
}

bool VTShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
    if (watched != button_ || !recording_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Every key belongs to the recording, Escape included (it must not close the window).
        event->accept();
        return true;
    case QEvent::KeyPress: {
        auto* press = static_cast<QKeyEvent*>(event);
        const int key = press->key();
        const Qt::KeyboardModifiers modifiers = press->modifiers() & ~Qt::KeypadModifier;
        // Only the bare key cancels. Ctrl+Escape goes on to be recorded, and Shift+Escape gives no
        // sequence and leaves the recording running.
        if (modifiers == Qt::NoModifier && key == Qt::Key_Escape) {
            cancelRecording();
            return true;
        }
        // Bare again: Ctrl+Backspace is a chord to record.
        if (modifiers == Qt::NoModifier && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
            clearShortcut();
            return true;
        }
        // Shift+Tab arrives as Key_Backtab and must leave as well, so Shift is missing from the
        // test; Ctrl+Tab is recorded.
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
            !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            cancelRecording();
            return false; // focus moves on as usual
        }
        // A press that gives no sequence, such as Ctrl going down before K, is swallowed and
        // recording waits for the next one.
        const QKeySequence sequence = sequenceForKeyPress(key, modifiers);
        if (!sequence.isEmpty())
            store(sequence);
        return true;
    }
    case QEvent::KeyRelease:
        return true;
    // Without the focus no more keys would arrive and the prompt would stay up. The button still
    // gets the event.
    case QEvent::FocusOut:
        cancelRecording();
        return false;
    default:
        return QWidget::eventFilter(watched, event);
    }
}
