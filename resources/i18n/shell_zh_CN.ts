<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name></name>
    <message id="SHELL_MENU_PREFERENCES"><source>SHELL_MENU_PREFERENCES</source><translation>偏好设置…</translation></message>
    <message id="SHELL_MENU_IMPORT"><source>SHELL_MENU_IMPORT</source><translation>导入播放记录…</translation></message>
    <message id="SHELL_MENU_EXPORT"><source>SHELL_MENU_EXPORT</source><translation>导出播放记录…</translation></message>
    <message id="SHELL_MENU_HELP"><source>SHELL_MENU_HELP</source><translation>帮助</translation></message>
    <message id="SHELL_MENU_HELP_USAGE"><source>SHELL_MENU_HELP_USAGE</source><translation>使用说明</translation></message>
    <message id="SHELL_MENU_HELP_EXTENSIONS"><source>SHELL_MENU_HELP_EXTENSIONS</source><translation>扩展</translation></message>
    <message id="SHELL_MENU_HELP_REPORT"><source>SHELL_MENU_HELP_REPORT</source><translation>报告问题</translation></message>
    <message id="SHELL_MENU_QUIT"><source>SHELL_MENU_QUIT</source><translation>退出 Vantle</translation></message>
</context>
</TS>
