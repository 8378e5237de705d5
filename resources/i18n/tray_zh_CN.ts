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
</context>
</TS>
