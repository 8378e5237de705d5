#pragma once
// X11 helpers of the shortcut tests: another client holding a key combination, and key presses
// sent with xdotool as a person's keyboard would.

#include <QProcess>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <cstdlib>

// Another X client that holds a key combination (a grab it owns is refused to everyone else).
class VTOtherX11Client {
public:
    VTOtherX11Client() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~VTOtherX11Client() { xcb_disconnect(connection_); }
    bool grab(xcb_keysym_t keysym, std::uint16_t modifiers) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_generic_error_t* error =
            codes ? xcb_request_check(connection_,
                                      xcb_grab_key_checked(connection_, 1, root, modifiers, codes[0],
                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))
                  : nullptr;
        const bool ok = codes && !error;
        std::free(error);
        std::free(codes);
        xcb_key_symbols_free(symbols);
        return ok;
    }

private:
    xcb_connection_t* connection_;
};

inline bool sendKeys(const QString& keys) {
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}
