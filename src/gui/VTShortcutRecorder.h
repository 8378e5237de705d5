#pragma once
// Records one global shortcut into its settings key and shows what the binder made of it.
//
// A button shows the key's combination (or "none"); clicking it, or Space on it, starts
// recording, and the next chord with Ctrl, Alt or Meta (a function or media key may stand alone)
// is stored at once as QKeySequence::PortableText. While recording, Escape cancels, Backspace or
// Delete clears, and Tab moves on without recording. The clear button stores the empty text,
// which unbinds the key (an absent value would bring the default back).
//
// The recorder follows the key when it changes elsewhere. setTaken shows that the binder could not
// grab the combination because another program holds it; it is cleared by the next successful
// grab. A validator may refuse a chord before it is stored (the same combination on two keys).

#include <QKeySequence>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class VTSettings;

class VTShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    // Answers an empty text to accept the chord, else the reason shown for refusing it.
    using Validator = std::function<QString(const QKeySequence& sequence)>;

    VTShortcutRecorder(const QString& settingsKey, VTSettings& settings, QWidget* parent = nullptr);

    QString settingsKey() const { return settingsKey_; }
    QKeySequence keySequence() const;

    bool isRecording() const { return recording_; }
    void startRecording();
    void cancelRecording();
    // Stores the empty text: the key is bound to nothing.
    void clearShortcut();

    void setTaken(bool taken);
    bool isTaken() const { return taken_; }
    // The text under the combination: "taken", a refusal, or nothing.
    QString statusText() const;

    void setValidator(Validator validator) { validator_ = std::move(validator); }

    // The chord a key press records, or an empty sequence when it records nothing (a lone
    // modifier, or a plain key that would take over ordinary typing).
    static QKeySequence sequenceForKeyPress(int key, Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    void recordingChanged(bool recording);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void store(const QKeySequence& sequence);
    void refresh();
    void showStatus(const QString& text);

    QString settingsKey_;
    VTSettings& settings_;
    QPushButton* button_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    QLabel* status_ = nullptr;
    Validator validator_;
    QString refusal_;
    bool recording_ = false;
    bool taken_ = false;
};
