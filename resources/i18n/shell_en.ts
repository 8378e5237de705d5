<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="SHELL_MENU_PREFERENCES"><source>SHELL_MENU_PREFERENCES</source><translation>Preferences…</translation></message>
    <message id="SHELL_MENU_IMPORT"><source>SHELL_MENU_IMPORT</source><translation>Import Play Record…</translation></message>
    <message id="SHELL_MENU_EXPORT"><source>SHELL_MENU_EXPORT</source><translation>Export Play Record…</translation></message>
    <message id="SHELL_MENU_HELP"><source>SHELL_MENU_HELP</source><translation>Help</translation></message>
    <message id="SHELL_MENU_HELP_USAGE"><source>SHELL_MENU_HELP_USAGE</source><translation>Using Vantle</translation></message>
    <message id="SHELL_MENU_HELP_EXTENSIONS"><source>SHELL_MENU_HELP_EXTENSIONS</source><translation>Extensions</translation></message>
    <message id="SHELL_MENU_HELP_REPORT"><source>SHELL_MENU_HELP_REPORT</source><translation>Report a Problem</translation></message>
    <message id="SHELL_MENU_QUIT"><source>SHELL_MENU_QUIT</source><translation>Quit Vantle</translation></message>
</context>
</TS>
