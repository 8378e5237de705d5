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
</context>
</TS>
