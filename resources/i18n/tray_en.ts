<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="TRAY_NONE_NOTE"><source>TRAY_NONE_NOTE</source><translation>This desktop shows no tray icons, so Vantle plays in this window. Closing it leaves the music playing; start Vantle again to bring it back. On GNOME, the AppIndicator extension shows tray icons; once a tray appears, Vantle's icon moves there.</translation></message>
    <message id="TRAY_WINDOW_TITLE"><source>TRAY_WINDOW_TITLE</source><translation>Vantle</translation></message>
    <message id="TRAY_WINDOW_NOTE"><source>TRAY_WINDOW_NOTE</source><translation>Why this window</translation></message>
    <message id="PREF_START_AT_LOGIN"><source>PREF_START_AT_LOGIN</source><translation>Start at login</translation></message>
    <message id="PREF_START_AT_LOGIN_DESCRIPTION"><source>PREF_START_AT_LOGIN_DESCRIPTION</source><translation>Start Vantle when you log in (its panel stays closed)</translation></message>
    <message id="PREF_SHORTCUTS_VIA_PORTAL"><source>PREF_SHORTCUTS_VIA_PORTAL</source><translation>Shortcuts go through the desktop's own shortcut settings (the desktop portal); the desktop may ask to confirm them, and changes made there apply here.</translation></message>
    <message id="PREF_SHORTCUTS_VIA_X11"><source>PREF_SHORTCUTS_VIA_X11</source><translation>Shortcuts are X11 key grabs. Under XWayland they reach Vantle only while an X11 window has focus.</translation></message>
    <message id="PREF_SHORTCUTS_VIA_NONE"><source>PREF_SHORTCUTS_VIA_NONE</source><translation>This desktop gives no global shortcuts to programs. Bind the commands below in its keyboard settings instead (on GNOME: Settings, Keyboard, Custom Shortcuts).</translation></message>
    <message id="PREF_SHORTCUTS_COMMANDS"><source>PREF_SHORTCUTS_COMMANDS</source><translation>vantle --play-pause, vantle --skip, vantle --like, vantle --ban, vantle --toggle-panel</translation></message>
    <message id="PREF_SHORTCUTS_COMMANDS_NAME"><source>PREF_SHORTCUTS_COMMANDS_NAME</source><translation>Commands to bind</translation></message>
</context>
</TS>
