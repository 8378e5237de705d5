<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name></name>
    <message id="TRAY_NONE_NOTE"><source>TRAY_NONE_NOTE</source><translation>此桌面不显示托盘图标，所以 Vantle 在这个窗口中播放。关闭窗口后音乐继续播放；再次启动 Vantle 即可找回窗口。在 GNOME 上，AppIndicator 扩展可以显示托盘图标；托盘一出现，Vantle 的图标就会移到那里。</translation></message>
    <message id="TRAY_WINDOW_TITLE"><source>TRAY_WINDOW_TITLE</source><translation>Vantle</translation></message>
    <message id="TRAY_WINDOW_NOTE"><source>TRAY_WINDOW_NOTE</source><translation>为什么是这个窗口</translation></message>
    <message id="PREF_START_AT_LOGIN"><source>PREF_START_AT_LOGIN</source><translation>登录时启动</translation></message>
    <message id="PREF_START_AT_LOGIN_DESCRIPTION"><source>PREF_START_AT_LOGIN_DESCRIPTION</source><translation>登录时启动 Vantle（面板保持关闭）</translation></message>
    <message id="PREF_SHORTCUTS_VIA_PORTAL"><source>PREF_SHORTCUTS_VIA_PORTAL</source><translation>快捷键通过桌面自己的快捷键设置（桌面门户）生效；桌面可能要求确认，在那里所做的更改也会在这里生效。</translation></message>
    <message id="PREF_SHORTCUTS_VIA_X11"><source>PREF_SHORTCUTS_VIA_X11</source><translation>快捷键是 X11 按键抓取。在 XWayland 下，只有 X11 窗口获得焦点时才能送达 Vantle。</translation></message>
    <message id="PREF_SHORTCUTS_VIA_NONE"><source>PREF_SHORTCUTS_VIA_NONE</source><translation>此桌面不向程序提供全局快捷键。请在其键盘设置中绑定下面的命令（GNOME：设置、键盘、自定义快捷键）。</translation></message>
    <message id="PREF_SHORTCUTS_COMMANDS"><source>PREF_SHORTCUTS_COMMANDS</source><translation>vantle --play-pause, vantle --skip, vantle --like, vantle --ban, vantle --toggle-panel</translation></message>
    <message id="PREF_SHORTCUTS_COMMANDS_NAME"><source>PREF_SHORTCUTS_COMMANDS_NAME</source><translation>可绑定的命令</translation></message>
</context>
</TS>
