/*
 * Turns stored key sequences into passive X key grabs on the root windows and runs the bound
 * action when a grabbed key is pressed. A sequence goes through Qt key, keysym and keycodes to
 * grab requests, whose answers are read afterwards; the presses then come back through Qt's native
 * event filter. Setting changes and keymap changes release the old grabs and make new ones.
 * Releasing relies on the keycodes, modifiers and NumLock bit used for grabbing, so ungrab has to
 * run before these are overwritten. A null connection_ marks the whole mechanism as off.
 */
#include "platform/x11/VTX11ShortcutBinder.h"

#include "base/VTErrorLog.h"

#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

namespace {

// The X keysym of a Qt key; 0 when there is none.
xcb_keysym_t keysymForKey(int key) {
    // Has to precede the Latin-1 test, which also covers A to Z and would give the capital's
    // keysym: Key_C (0x43) becomes XK_c (0x63), the unshifted one.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<xcb_keysym_t>(key - Qt::Key_A + XK_a);
    if ((key >= 0x20 && key <= 0x7e) || (key >= 0xa0 && key <= 0xff))
        return static_cast<xcb_keysym_t>(key); // Latin-1 keysyms equal their code points
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return static_cast<xcb_keysym_t>(XK_F1 + (key - Qt::Key_F1));
    // Both MediaPlay and MediaTogglePlayPause lead to XF86XK_AudioPlay, so shortcuts on the two
    // share one physical key.
    static const std::map<int, xcb_keysym_t> table{
        {Qt::Key_Escape, XK_Escape},
        {Qt::Key_Tab, XK_Tab},
        {Qt::Key_Backspace, XK_BackSpace},
        {Qt::Key_Return, XK_Return},
        {Qt::Key_Enter, XK_KP_Enter},
        {Qt::Key_Insert, XK_Insert},
        {Qt::Key_Delete, XK_Delete},
        {Qt::Key_Pause, XK_Pause},
        {Qt::Key_Print, XK_Print},
        {Qt::Key_Home, XK_Home},
        {Qt::Key_End, XK_End},
        {Qt::Key_Left, XK_Left},
        {Qt::Key_Up, XK_Up},
        {Qt::Key_Right, XK_Right},
        {Qt::Key_Down, XK_Down},
        {Qt::Key_PageUp, XK_Prior},
        {Qt::Key_PageDown, XK_Next},
        {Qt::Key_Menu, XK_Menu},
        {Qt::Key_MediaPlay, XF86XK_AudioPlay},
        {Qt::Key_MediaTogglePlayPause, XF86XK_AudioPlay},
        {Qt::Key_MediaPause, XF86XK_AudioPause},
        {Qt::Key_MediaStop, XF86XK_AudioStop},
        {Qt::Key_MediaNext, XF86XK_AudioNext},
        {Qt::Key_MediaPrevious, XF86XK_AudioPrev},
        {Qt::Key_VolumeUp, XF86XK_AudioRaiseVolume},
        {Qt::Key_VolumeDown, XF86XK_AudioLowerVolume},
        {Qt::Key_VolumeMute, XF86XK_AudioMute},
    };
    const auto it = table.find(key);
    return it == table.end() ? 0 : it->second;
}

// The state of a key event also carries pointer-button bits, which would spoil an exact
// comparison; this mask drops them.
constexpr std::uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                        XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

} // namespace

VTX11ShortcutBinder::VTX11ShortcutBinder(VTSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
    // Connected even without X: bindings_ then stays empty and settingChanged finds nothing to do.
    connect(&settings_, &VTSettings::valueChanged, this,
            [this](const QString& key, const QVariant&) { settingChanged(key); });
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    // This is Qt's own connection, so events of the grabs arrive in Qt's event loop, and the
    // destructor does not close it.
    connection_ = x11->connection();
    symbols_ = xcb_key_symbols_alloc(connection_);
    // A key grab belongs to one root window, and each screen has its own root.
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem;
         xcb_screen_next(&it))
        roots_.push_back(it.data->root);
    // Needs symbols_, and must run before the first grab, which uses the masks it sets.
    readModifierMapping();
    qGuiApp->installNativeEventFilter(this);
}

VTX11ShortcutBinder::~VTX11ShortcutBinder() {
    if (!connection_)
        return;
    // Needs the application and its connection still alive, so this object must be destroyed
    // before the QGuiApplication.
    qGuiApp->removeNativeEventFilter(this);
    for (auto& [key, binding] : bindings_)
        ungrab(binding);
    xcb_flush(connection_);
    xcb_key_symbols_free(symbols_);
}

void VTX11ShortcutBinder::registerDefaultShortcuts(const QMap<QString, QString>& defaultsByKey) {
    QVariantMap defaults;
    for (auto it = defaultsByKey.begin(); it != defaultsByKey.end(); ++it)
        defaults.insert(it.key(), it.value());
    settings_.registerDefaults(defaults);
}

void VTX11ShortcutBinder::bindShortcut(const QString& settingsKey, std::function<void()> action) {
    Shortcuts one;
    one.emplace_back(settingsKey, std::move(action));
    bindShortcuts(std::move(one));
}

void VTX11ShortcutBinder::bindShortcuts(Shortcuts shortcuts) {
    if (!connection_)
        return;
    std::vector<std::vector<unsigned int>> requests;
    // Binding a key again replaces its action. The old grab is released first because requestGrab
    // overwrites the keycodes and modifiers that ungrab needs. Each shortcut adds one entry to
    // requests, even an empty one, so that the loop below can pair them by index.
    for (auto& [key, action] : shortcuts) {
        Binding& binding = bindings_[key];
        ungrab(binding);
        binding.action = std::move(action);
        requests.push_back(requestGrab(key, binding));
    }
    for (std::size_t i = 0; i < shortcuts.size(); ++i) {
        const QString& key = shortcuts[i].first;
        Binding& binding = bindings_[key];
        checkGrab(key, binding, requests[i]);
        // Only after checkGrab is refused final; requestGrab merely resets it.
        notifyGrab(key, binding.refused);
    }
}

bool VTX11ShortcutBinder::isGrabRefused(const QString& settingsKey) const {
    const auto it = bindings_.find(settingsKey);
    // False also for an unbound key, an empty sequence or one without an X key: only a combination
    // held elsewhere counts.
    return it != bindings_.end() && it->second.refused;
}

void VTX11ShortcutBinder::settingChanged(const QString& key) {
    // Called for a change of any setting, so keys that are not bound are passed over here.
    const auto it = bindings_.find(key);
    if (it == bindings_.end())
        return;
    ungrab(it->second);
    grab(key, it->second);
    notifyGrab(key, it->second.refused);
}

std::uint16_t VTX11ShortcutBinder::lockMasks() const {
    return static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLockMask_);
}

// Finds which modifier bits the keymap gives to NumLock, Alt and Super. Call it only with all
// grabs released: ungrab derives its variants from numLockMask_ and would miss those made with an
// older value.
void VTX11ShortcutBinder::readModifierMapping() {
    numLockMask_ = 0;
    // Mod1 and Mod4 stand when the server gives no answer or the keymap lists no Alt or Super key.
    altMask_ = XCB_MOD_MASK_1;
    superMask_ = XCB_MOD_MASK_4;
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr),
        &std::free);
    if (!reply)
        return;
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    bool altFound = false, superFound = false;
    // Modifiers 0..2 are Shift, Lock and Control; Mod1..Mod5 are the ones assigned by the keymap.
    for (int modifier = 3; modifier < 8; ++modifier) {
        // Modifier 3 gives 8, which is Mod1; modifier 6 gives 64, which is Mod4.
        const auto mask = static_cast<std::uint16_t>(1 << modifier);
        for (int i = 0; i < perModifier; ++i) {
            // The reply is one flat array with a row per modifier: with 4 keycodes each, the
            // second key of Mod4 is at 6 * 4 + 1 = 25. Unused slots hold 0.
            const xcb_keycode_t code = keycodes[modifier * perModifier + i];
            if (code == 0)
                continue;
            const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols_, code, 0);
            if (sym == XK_Num_Lock)
                numLockMask_ = mask;
            else if ((sym == XK_Alt_L || sym == XK_Alt_R) && !altFound) {
                // The first modifier with an Alt key wins; a later row listing another one does
                // not move the mask.
                altMask_ = mask;
                altFound = true;
            } else if ((sym == XK_Super_L || sym == XK_Super_R) && !superFound) {
                superMask_ = mask;
                superFound = true;
            }
        }
    }
}

void VTX11ShortcutBinder::grab(const QString& key, Binding& binding) {
    checkGrab(key, binding, requestGrab(key, binding));
}

// Expects a binding already released. An empty result means that nothing was sent and grabbed
// stays false.
std::vector<unsigned int> VTX11ShortcutBinder::requestGrab(const QString& key, Binding& binding) {
    binding.sequence = settings_.stringForKey(key);
    binding.refused = false;
    binding.keycodes.clear();
    const QKeySequence sequence = QKeySequence::fromString(binding.sequence, QKeySequence::PortableText);
    if (sequence.isEmpty())
        return {};
    // A global grab is one chord; the first of a multi-chord sequence is taken.
    const QKeyCombination combination = sequence[0];
    const xcb_keysym_t keysym = keysymForKey(static_cast<int>(combination.key()));
    if (keysym == 0) {
        VTErrorLog::logErrorWith(QStringLiteral("VTX11ShortcutBinder"), QStringLiteral("bindShortcut"),
                                 QStringLiteral("%1: no X key for %2").arg(key, binding.sequence));
        return {};
    }
    const Qt::KeyboardModifiers qtModifiers = combination.keyboardModifiers();
    std::uint16_t modifiers = 0;
    if (qtModifiers & Qt::ShiftModifier)
        modifiers |= XCB_MOD_MASK_SHIFT;
    if (qtModifiers & Qt::ControlModifier)
        modifiers |= XCB_MOD_MASK_CONTROL;
    if (qtModifiers & Qt::AltModifier)
        modifiers |= altMask_;
    if (qtModifiers & Qt::MetaModifier)
        modifiers |= superMask_;
    // Kept for ungrab and the event filter, which must use the same bits. Ctrl+Alt+P with Alt on
    // Mod1 gives 4 | 8 = 12.
    binding.modifiers = modifiers;

    // One keysym may sit on several keycodes, and each is grabbed. The array is allocated by the
    // library, ends with XCB_NO_SYMBOL and is null when no key has the keysym.
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(xcb_key_symbols_get_keycode(symbols_, keysym),
                                                               &std::free);
    for (const xcb_keycode_t* code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code)
        binding.keycodes.push_back(*code);
    if (binding.keycodes.empty())
        return {};

    // X matches a grab's modifiers exactly, so each state of the locks needs its own grab. With
    // NumLock on Mod2 (16) the variants are 0, 2, 16 and 18; without a NumLock bit two of them
    // repeat, which the server accepts from the same client.
    const std::uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, numLockMask_,
                                      static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLockMask_)};
    std::vector<unsigned int> requests;
    // Checked requests keep their errors for checkGrab instead of the event queue. The
    // asynchronous modes leave keyboard and pointer running during a grab; synchronous ones would
    // freeze them until released.
    for (const std::uint32_t root : roots_)
        for (const std::uint8_t code : binding.keycodes)
            for (const std::uint16_t variant : variants)
                requests.push_back(xcb_grab_key_checked(connection_, 1, root, modifiers | variant, code,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)
                                       .sequence);
    // Set before the answers are known, so that after a partial refusal ungrab still releases the
    // variants that were accepted.
    binding.grabbed = true;
    return requests;
}

void VTX11ShortcutBinder::checkGrab(const QString& key, Binding& binding,
                                    const std::vector<unsigned int>& requests) {
    if (requests.empty())
        return;
    bool refused = false;
    // The loop goes on after a refusal, so that every error is collected and freed.
    for (const unsigned int request : requests) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, xcb_void_cookie_t{request})) {
            refused = refused || error->error_code == XCB_ACCESS;
            std::free(error);
        }
    }
    if (!refused)
        return;
    // Another client holds (a variant of) the combination: a shortcut that works only with
    // NumLock on would be worse than none, so every variant is released.
    ungrab(binding);
    // Set after ungrab, which clears only grabbed; the filter then ignores this binding.
    binding.refused = true;
    const QString logKey = key + QLatin1Char('=') + binding.sequence;
    // The sequence is part of the log key: a repeated refusal after a keymap change stays silent,
    // a newly chosen combination is logged.
    if (!loggedRefusals_.contains(logKey)) {
        loggedRefusals_.insert(logKey);
        VTErrorLog::logErrorWith(
            QStringLiteral("VTX11ShortcutBinder"), QStringLiteral("bindShortcut"),
            QStringLiteral("%1: %2 is held by another program").arg(key, binding.sequence));
    }
}

void VTX11ShortcutBinder::ungrab(Binding& binding) {
    if (!binding.grabbed)
        return;
    const std::uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, numLockMask_,
                                      static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLockMask_)};
    for (const std::uint32_t root : roots_)
        for (const std::uint8_t code : binding.keycodes)
            for (const std::uint16_t variant : variants)
                xcb_ungrab_key(connection_, code, root, binding.modifiers | variant);
    // Ungrabbing waits for no answer, so without a flush the requests could linger in the output
    // buffer.
    xcb_flush(connection_);
    binding.grabbed = false;
}

bool VTX11ShortcutBinder::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) {
    if (eventType != "xcb_generic_event_t" || !connection_)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client with SendEvent.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        // The keymap changed: keycodes and modifier bits may have moved.
        auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
        xcb_refresh_keyboard_mapping(symbols_, mapping);
        // Every binding is released with the old keycodes and masks before the new mapping is
        // read; only then is each looked up and grabbed afresh.
        for (auto& [key, binding] : bindings_)
            ungrab(binding);
        readModifierMapping();
        for (auto& [key, binding] : bindings_) {
            grab(key, binding);
            notifyGrab(key, binding.refused);
        }
        return false;
    }
    if (type == XCB_KEY_RELEASE) {
        auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
        held_.erase(release->detail);
        // Remembered because the erase above hides the key from the held_ test when a repeat
        // arrives as a release and press pair.
        lastRelease_ = {release->detail, release->time};
        return false;
    }
    if (type != XCB_KEY_PRESS)
        return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    // A held key repeats: with detectable auto-repeat as presses alone, otherwise as a release and
    // a press with the same time stamp. Only the first press acts. A key whose release never
    // reached us (another grab took the keyboard) counts as released after a pause longer than
    // any repeat interval.
    const auto held = held_.find(press->detail);
    // A press at 5030 after one at 5000 is a repeat, one at 6500 is new. The unsigned difference
    // stays right when the server's 32-bit clock wraps.
    const bool repeat = (held != held_.end() && press->time - held->second < kRepeatPauseMs) ||
                        (lastRelease_.keycode == press->detail && lastRelease_.time == press->time);
    // Written after the test, which needs the old time, and for repeats too, so a key held for
    // long keeps counting from its latest repeat.
    held_[press->detail] = press->time;
    if (repeat)
        return false;
    // With NumLock on Mod2, Ctrl+Alt arrives as 4 | 8 | 16 = 28 and is reduced to 12, the value
    // stored in the binding.
    const auto state = static_cast<std::uint16_t>(press->state & kModifierBits & ~lockMasks());
    // Bindings are tried in the order of their settings keys and the first match ends the search,
    // so of two with the same combination only the first acts.
    for (auto& [key, binding] : bindings_) {
        if (!binding.grabbed || binding.modifiers != state)
            continue;
        for (const std::uint8_t code : binding.keycodes) {
            if (code != press->detail)
                continue;
            // Queued: the action may open windows or run a modal loop, never inside the filter.
            if (binding.action)
                QMetaObject::invokeMethod(this, binding.action, Qt::QueuedConnection);
            // Not consumed: Qt takes the press's time as the latest user time (it has no window
            // to deliver the root's event to), so a window the action raises may be activated.
            return false;
        }
    }
    return false;
}
