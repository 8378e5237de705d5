<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="BITRATE_CHANGED"><source>BITRATE_CHANGED</source><translation>Music bitrate changed.</translation></message>
    <message id="BITRATE_CHANGED_TO_VALUE"><source>BITRATE_CHANGED_TO_VALUE</source><translation>Music bitrate changed to </translation></message>
    <message id="SHARE_LINK_TITLE"><source>SHARE_LINK_TITLE</source><translation>Share link</translation></message>
    <message id="LOGIN_LOST"><source>LOGIN_LOST</source><translation>Logged out</translation></message>
    <message id="LOGIN_LOST_DETAIL"><source>LOGIN_LOST_DETAIL</source><translation>The saved login could not be read: the keyring no longer holds its key, is locked, or does not run. Log in again in Preferences.</translation></message>
    <message id="PLAYBACK_FAILING"><source>PLAYBACK_FAILING</source><translation>Songs cannot be played</translation></message>
    <message id="PLAYBACK_FAILING_DETAIL"><source>PLAYBACK_FAILING_DETAIL</source><translation>Several songs in a row could not be loaded. Vantle keeps trying and plays the next song that loads.</translation></message>
</context>
</TS>
