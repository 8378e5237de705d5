#pragma once
// Global shortcuts on X11: each bound settings key's sequence is grabbed on the root windows with
// xcb_grab_key (with the NumLock and CapsLock variants, so the locks do not disturb it) and its
// action runs, queued on the main thread, when the key is pressed anywhere; a held key's
// auto-repeat runs it once, on the first press.
//
// A change of a bound key's setting re-grabs at once. A combination another client holds already
// (BadAccess) is logged once, left ungrabbed and reported by isGrabRefused; the program goes on.
// Without the xcb platform (Wayland, offscreen, no display) isAvailable() is false and nothing is
// grabbed; defaults are registered all the same. Construct on the main thread after the
// QGuiApplication.

#include "base/VTSettings.h"
#include "base/VTShortcutBinder.h"

#include <QAbstractNativeEventFilter>
#include <QKeySequence>
#include <QObject>
#include <QSet>

#include <cstdint>
#include <map>
#include <vector>

struct xcb_connection_t;
struct _XCBKeySymbols; // xcb_key_symbols_t

class VTX11ShortcutBinder : public QObject, public VTShortcutBinder, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit VTX11ShortcutBinder(VTSettings& settings = VTSettings::shared(), QObject* parent = nullptr);
    ~VTX11ShortcutBinder() override;

    void registerDefaultShortcuts(const QMap<QString, QString>& defaultsByKey) override;
    void bindShortcut(const QString& settingsKey, std::function<void()> action) override;
    // All the grabs go out before the first answer is read: one round trip to the server.
    void bindShortcuts(Shortcuts shortcuts) override;
    bool isAvailable() const override { return connection_ != nullptr; }
    QString mechanism() const override { return isAvailable() ? QStringLiteral("x11") : QString(); }

    // True when the key's current sequence is held by another client.
    bool isGrabRefused(const QString& settingsKey) const override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Binding {
        std::function<void()> action;
        QString sequence; // as stored, PortableText
        std::vector<std::uint8_t> keycodes;
        std::uint16_t modifiers = 0;
        bool grabbed = false;
        bool refused = false;
    };

    void grab(const QString& key, Binding& binding);
    // The two halves of grab: the requests (their sequence numbers), then their answers, which
    // arrive together for every request sent before the first is read.
    std::vector<unsigned int> requestGrab(const QString& key, Binding& binding);
    void checkGrab(const QString& key, Binding& binding, const std::vector<unsigned int>& requests);
    void ungrab(Binding& binding);
    void settingChanged(const QString& key);
    void readModifierMapping();
    std::uint16_t lockMasks() const;

    VTSettings& settings_;
    xcb_connection_t* connection_ = nullptr;
    _XCBKeySymbols* symbols_ = nullptr;
    std::vector<std::uint32_t> roots_;
    std::uint16_t numLockMask_ = 0;
    std::uint16_t altMask_ = 0;
    std::uint16_t superMask_ = 0;
    std::map<QString, Binding> bindings_;
    // Keys pressed and not released (the grab reports both) with the time of their latest press or
    // repeat, and the last release: a held key's auto-repeat is told from a new press by them.
    static constexpr std::uint32_t kRepeatPauseMs = 1000;
    std::map<std::uint8_t, std::uint32_t> held_;
    struct Release {
        int keycode = -1;
        std::uint32_t time = 0;
    } lastRelease_;
    QSet<QString> loggedRefusals_; // "key=sequence", so each refusal is logged once
};
