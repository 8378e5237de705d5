#!/usr/bin/python3
"""Reads the running vantle through AT-SPI, as a screen reader does, and drives it with real input.

Run by test_vantle_accessibility (tests/app), which starts the program, its session's accessibility
bus, a window manager, a tray host and the demo station. One check per call:

    vantle_accessibility.py CHECK --pid PID --alias NAME --password TEXT --captcha TEXT

Exits 0 when the check holds; otherwise prints what was found and exits 1. Every wait has a
deadline of its own and ends as soon as the awaited state shows.
"""

import argparse
import subprocess
import sys
import time

import pyatspi

DEADLINE = 20.0  # seconds for any one awaited state; a loaded two-core machine still makes it

# Roles a person acts on: each needs a name that says what it does.
CONTROL_ROLES = {
    "push button", "toggle button", "check box", "radio button", "combo box", "slider", "spin button",
    "text", "password text", "page tab", "menu item", "check menu item", "radio menu item", "menu",
}


class CheckFailed(Exception):
    pass


def require(condition, message):
    if not condition:
        raise CheckFailed(message)


def wait_for(what, probe, deadline=DEADLINE):
    """Calls probe until it returns something true; returns that, or fails after the deadline."""
    end = time.monotonic() + deadline
    last_error = None
    while True:
        try:
            found = probe()
            if found:
                return found
        except Exception as error:  # objects go away while menus and windows close
            last_error = error
        if time.monotonic() > end:
            raise CheckFailed("timed out waiting for %s%s" % (what, " (%s)" % last_error if last_error else ""))
        time.sleep(0.1)


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, timeout=20)


def key(*keys):
    xdotool("key", "--clearmodifiers", *keys)


def type_text(text):
    xdotool("type", "--delay", "20", text)


def role(accessible):
    return accessible.getRoleName()


def states(accessible):
    return accessible.getState()


def has(accessible, state):
    return states(accessible).contains(state)


def showing(accessible):
    return has(accessible, pyatspi.STATE_SHOWING) and has(accessible, pyatspi.STATE_VISIBLE)


def children(accessible):
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            yield child


def descendants(accessible, depth=30):
    for child in children(accessible):
        yield child
        if depth > 0:
            yield from descendants(child, depth - 1)


def describe(accessible, depth=0, limit=8):
    """The tree below accessible, one line per object, for failure messages."""
    try:
        line = "%s[%s] %r (%r)%s" % ("  " * depth, role(accessible), accessible.name, accessible.description,
                                     " showing" if showing(accessible) else "")
    except Exception as error:
        return "%s<gone: %s>" % ("  " * depth, error)
    lines = [line]
    if depth < limit:
        for child in children(accessible):
            lines.append(describe(child, depth + 1, limit))
    return "\n".join(lines)


def click(accessible, button=1):
    """A real click in the middle of the object's rectangle on the screen."""
    extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    require(extents.width > 0 and extents.height > 0, "%r has no place on the screen" % accessible.name)
    xdotool("mousemove", str(extents.x + extents.width // 2), str(extents.y + extents.height // 2),
            "click", str(button))


def text_of(accessible):
    """The text of an object with a text interface (a line edit; Qt gives labels none), else None."""
    try:
        text = accessible.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return None


class Reader:
    def __init__(self, options):
        self.options = options

    def application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == self.options.pid:
                    return app
            except Exception:
                continue
        return None

    def app(self):
        return wait_for("the program on the accessibility bus", self.application)

    def top_level(self, name, roles=None):
        """The showing top-level object named name (of one of roles, when given)."""
        def probe():
            for window in children(self.app()):
                if window.name == name and showing(window) and (roles is None or role(window) in roles):
                    return window
            return None
        return probe

    def open_menus(self):
        return [child for child in children(self.app()) if role(child) in ("menu", "popup menu") and showing(child)]

    def panel(self):
        """The panel, opened with its global shortcut when it is not open."""
        probe = self.top_level("Vantle")
        if not probe():
            key("super+alt+slash")
        return wait_for("the panel", probe)

    def preferences(self):
        def probe():
            for window in children(self.app()):
                if role(window) == "dialog" and showing(window) and any(
                        role(c) == "tool bar" for c in children(window)):
                    return window
            return None
        if not probe():
            key("super+alt+p")
        return wait_for("the preference window", probe)

    # Every showing control and label has a name. Qt gives labels no text interface, so a label's
    # name is compared with its text where that is known (the song lines, the login error, the
    # account's name, the album window's lines) and wherever a text interface is there.
    def check_names(self, root, where):
        for item in descendants(root):
            if not showing(item):
                continue
            if role(item) in CONTROL_ROLES:
                require(item.name.strip(), "a %s without a name in %s:\n%s" % (role(item), where, describe(root)))
            if role(item) == "label":
                require(item.name.strip(), "a label without a name in %s:\n%s" % (where, describe(root)))
                text = text_of(item)
                if text is not None and text.strip():
                    require(item.name == text, "the label %r of %s reads %r" % (text, where, item.name))

    def check_panel(self):
        panel = self.panel()
        require(role(panel) in ("dialog", "window"), "the panel is a %s" % role(panel))
        self.check_names(panel, "the panel")
        # The song's three lines are labels, with the texts the cover button's description joins.
        def song_labels():
            lines = self.song_lines(panel)
            cover = next(item for item in descendants(panel) if role(item) == "push button"
                         and item.name == "Cover")
            return lines if lines[0] and ", ".join(line for line in lines if line) == cover.description else None
        try:
            wait_for("labels with the song's title, artist and album", song_labels)
        except CheckFailed as failure:
            raise CheckFailed("%s:\n%s" % (failure, describe(panel)))
        bars = [item for item in descendants(panel) if item.name == "Bit rate"]
        require(bars, "the cover's bit-rate bar has no name:\n%s" % describe(panel))

    @staticmethod
    def song_lines(panel):
        """The title, artist and album that the panel's labels read ("" for one not shown)."""
        song = {item.description: item.name for item in descendants(panel) if role(item) == "label"
                and showing(item)}
        return [song.get("The playing song's " + line, "") for line in ("title", "artist", "album")]

    def channel_buttons(self, panel):
        return [item for item in descendants(panel) if role(item) == "push button" and showing(item)
                and item.description == "Choose the channel"]

    def check_channel_menus(self):
        panel = self.panel()
        buttons = self.channel_buttons(panel)
        require(buttons, "no channel button:\n%s" % describe(panel))
        for index in range(len(buttons)):
            button = self.channel_buttons(self.panel())[index]
            name = button.name
            click(button)
            menus = wait_for("the menu of the channel button %r among the program's children" % name,
                             self.open_menus)
            items = [item.name for item in children(menus[0]) if role(item).endswith("menu item")]
            require(items and all(items), "the channel menu of %r reads %r" % (name, items))
            key("Escape")
            wait_for("the channel menu to close", lambda: not self.open_menus())

    def check_tray_menu(self):
        # The panel is closed first: the tray's menu is the one open window then.
        if self.top_level("Vantle")():
            key("super+alt+slash")
            wait_for("the panel to close", lambda: not self.top_level("Vantle")())
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "trayer"],
                               capture_output=True, text=True, timeout=20).stdout.split()
        require(found, "no tray host window")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]], capture_output=True,
                                  text=True, timeout=20).stdout
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        x = int(values["X"]) + int(values["WIDTH"]) // 2
        y = int(values["Y"]) + int(values["HEIGHT"]) // 2

        def opened():
            if not self.open_menus():
                xdotool("mousemove", str(x), str(y), "click", "3")
            return wait_for("the tray's menu", self.open_menus, 3)
        menus = wait_for("the tray's menu among the program's children", opened)
        items = [item.name for item in children(menus[0]) if role(item).endswith("menu item")]
        require(any(item.startswith("Quit") for item in items), "the tray's menu reads %r" % items)
        key("Escape")
        wait_for("the tray's menu to close", lambda: not self.open_menus())

    def place_tabs(self, window):
        toolbar = next(c for c in children(window) if role(c) == "tool bar")
        return [c for c in children(toolbar) if showing(c) and c.name]

    def open_place(self, name):
        window = self.preferences()
        tab = next((t for t in self.place_tabs(window) if t.name == name), None)
        require(tab is not None, "no place %r:\n%s" % (name, describe(window)))
        title = "Vantle Preferences \u2014 " + name
        if window.name != title:
            click(tab)
        return wait_for("the window titled %r" % title, self.top_level(title, ("dialog",)))

    def check_preferences(self):
        window = self.open_place("General")
        tabs = self.place_tabs(window)
        require([role(t) for t in tabs] == ["page tab"] * len(tabs) and len(tabs) == 4,
                "the places are %r" % [(t.name, role(t)) for t in tabs])
        selected = [t.name for t in tabs if has(t, pyatspi.STATE_SELECTED)]
        require(selected == ["General"], "the selected places are %r" % selected)
        box = wait_for("the bit-rate box", lambda: next(
            (c for c in descendants(window) if role(c) == "combo box" and showing(c)), None))
        require(box.name == "Bit rate", "the bit-rate box is named %r" % box.name)
        self.check_names(window, "the General place")
        # Its pop-up opens and closes; afterwards no item of its list claims the focus.
        click(box)
        wait_for("the bit-rate list to open", lambda: has(box, pyatspi.STATE_EXPANDED))
        key("Escape")
        wait_for("the bit-rate list to close", lambda: not has(box, pyatspi.STATE_EXPANDED))
        focused = [item.name for item in descendants(box) if has(item, pyatspi.STATE_FOCUSED)]
        require(not focused, "the closed bit-rate list still has focused items %r" % focused)
        for place in ("Account", "Shortcuts", "About"):
            self.check_names(self.open_place(place), "the %s place" % place)

    def login_form(self):
        window = self.open_place("Account")
        return window, {item.name: item for item in descendants(window) if showing(item)}

    def check_login_error(self):
        window, items = self.login_form()
        require("Log In" in items, "no login button:\n%s" % describe(window))
        # With the form empty, the form itself answers that the e-mail is missing.
        click(items["Log In"])

        def error():
            for item in descendants(window):
                if role(item) == "label" and showing(item) and "Login problem" in (item.name, item.description):
                    return item
            return None
        label = wait_for("the login error", error)
        text = text_of(label)
        require(label.name and label.name != "Login problem" and (text is None or label.name == text),
                "the login error reads %r (its text %r)" % (label.name, text))

    def check_account(self):
        window, items = self.login_form()
        fields = [i for i in descendants(window) if showing(i) and role(i) in ("text", "password text")]
        require(len(fields) == 3, "the login form has the fields %r" % [(f.name, role(f)) for f in fields])
        email, password, captcha = fields
        captcha_button = next(i for i in descendants(window) if showing(i) and role(i) == "push button"
                              and i.description == "Gets a new captcha picture")
        click(email)
        type_text(self.options.alias)
        click(password)
        type_text(self.options.password)
        click(captcha_button)
        click(captcha)
        type_text(self.options.captcha)
        # Input is handled in order: once the typed text is in, the click on the captcha button was
        # handled, which disabled the button until the picture (and its code) came.
        wait_for("the typed captcha", lambda: text_of(captcha) == self.options.captcha)
        wait_for("the captcha picture", lambda: has(captcha_button, pyatspi.STATE_SENSITIVE))
        submit = next(i for i in descendants(window) if showing(i) and role(i) == "push button"
                      and i.name == "Log In")
        click(submit)

        def account_name():
            for item in descendants(self.preferences()):
                if role(item) == "label" and showing(item) and "Account name" in (item.name, item.description):
                    return item
            return None
        label = wait_for("the account's name", account_name, 40)
        text = text_of(label)
        require(label.name and label.name != "Account name" and (text is None or label.name == text),
                "the account's name reads %r (its text %r)" % (label.name, text))
        self.check_names(self.preferences(), "the Account place")

    def check_album_window(self):
        panel = self.panel()
        # What plays now (a login since the start may have changed the song), from the panel's labels.
        title, artist, album_title = self.song_lines(panel)
        require(title and album_title, "the panel shows no song:\n%s" % describe(panel))
        album = next(i for i in descendants(panel) if role(i) == "push button" and i.name == "Album")
        click(album)

        def window():
            for candidate in children(self.app()):
                if showing(candidate) and candidate.name == "Album window":
                    labels = {item.description: item for item in descendants(candidate)
                              if role(item) == "label" and showing(item)}
                    if labels.get("The title of the song") is not None:
                        return candidate, labels
            return None
        found, labels = wait_for("the album window", window)
        require(role(found) in ("frame", "window", "dialog"), "the album window is a %s" % role(found))
        for description, expected in (("The title of the song", title), ("The artist of the song", artist)):
            require(description in labels, "no label %r:\n%s" % (description, describe(found)))
            require(labels[description].name == expected, "the label %r reads %r, not %r"
                    % (description, labels[description].name, expected))
        # Closed again (the window manager's Alt+F4), so it covers none of the later checks' windows.
        xdotool("search", "--name", "^Album: %s$" % album_title, "windowactivate", "--sync")
        key("alt+F4")
        wait_for("the album window to close", lambda: not window())


CHECKS = {
    "panel": Reader.check_panel,
    "channel-menus": Reader.check_channel_menus,
    "tray-menu": Reader.check_tray_menu,
    "preferences": Reader.check_preferences,
    "login-error": Reader.check_login_error,
    "account": Reader.check_account,
    "album-window": Reader.check_album_window,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=sorted(CHECKS))
    parser.add_argument("--pid", type=int, required=True)
    for name in ("alias", "password", "captcha"):
        parser.add_argument("--" + name, default="")
    options = parser.parse_args()
    try:
        CHECKS[options.check](Reader(options))
    except CheckFailed as failure:
        print("%s: %s" % (options.check, failure))
        return 1
    print("%s: holds" % options.check)
    return 0


if __name__ == "__main__":
    sys.exit(main())
