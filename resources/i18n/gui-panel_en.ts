<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="PRO_NEED_BUY_TITLE"><source>PRO_NEED_BUY_TITLE</source><translation>Higher bit rates need Douban FM Pro</translation></message>
    <message id="PRO_NEED_BUY"><source>PRO_NEED_BUY</source><translation>128 and 192 kbps are for Pro accounts. Open the upgrade page in your browser?</translation></message>
    <message id="YES"><source>YES</source><translation>Yes</translation></message>
    <message id="NO"><source>NO</source><translation>No</translation></message>
    <message id="PANEL_WINDOW_DESCRIPTION"><source>PANEL_WINDOW_DESCRIPTION</source><translation>What plays now, the channel and the playback controls</translation></message>
    <message id="PANEL_ACCOUNT"><source>PANEL_ACCOUNT</source><translation>Account</translation></message>
    <message id="PANEL_ACCOUNT_DESCRIPTION"><source>PANEL_ACCOUNT_DESCRIPTION</source><translation>Log in or manage the account</translation></message>
    <message id="PANEL_NAME_DESCRIPTION"><source>PANEL_NAME_DESCRIPTION</source><translation>The account's name</translation></message>
    <message id="PANEL_ALBUM"><source>PANEL_ALBUM</source><translation>Album</translation></message>
    <message id="PANEL_ALBUM_DESCRIPTION"><source>PANEL_ALBUM_DESCRIPTION</source><translation>Show the album of the playing song</translation></message>
    <message id="PANEL_RECORD"><source>PANEL_RECORD</source><translation>Play record</translation></message>
    <message id="PANEL_RECORD_DESCRIPTION"><source>PANEL_RECORD_DESCRIPTION</source><translation>Browse the songs played so far</translation></message>
    <message id="PANEL_SETTINGS"><source>PANEL_SETTINGS</source><translation>Preferences</translation></message>
    <message id="PANEL_SETTINGS_DESCRIPTION"><source>PANEL_SETTINGS_DESCRIPTION</source><translation>Open the preferences</translation></message>
    <message id="PANEL_QUIT"><source>PANEL_QUIT</source><translation>Quit</translation></message>
    <message id="PANEL_QUIT_DESCRIPTION"><source>PANEL_QUIT_DESCRIPTION</source><translation>Quit Vantle</translation></message>
    <message id="PANEL_COVER"><source>PANEL_COVER</source><translation>Cover</translation></message>
    <message id="PANEL_SONG_TITLE"><source>PANEL_SONG_TITLE</source><translation>The playing song's title</translation></message>
    <message id="PANEL_SONG_ARTIST"><source>PANEL_SONG_ARTIST</source><translation>The playing song's artist</translation></message>
    <message id="PANEL_SONG_ALBUM"><source>PANEL_SONG_ALBUM</source><translation>The playing song's album</translation></message>
    <message id="PANEL_BITRATE_BAR"><source>PANEL_BITRATE_BAR</source><translation>Bit rate</translation></message>
    <message id="PANEL_BITRATE_BAR_DESCRIPTION"><source>PANEL_BITRATE_BAR_DESCRIPTION</source><translation>64, 128 or 192 kbps; with the cover focused, the keys 1, 2 and 3 choose them</translation></message>
    <message id="PANEL_LOADING"><source>PANEL_LOADING</source><translation>Loading</translation></message>
    <message id="PANEL_CHANNEL"><source>PANEL_CHANNEL</source><translation>Channel</translation></message>
    <message id="PANEL_CHANNEL_DESCRIPTION"><source>PANEL_CHANNEL_DESCRIPTION</source><translation>Choose the channel</translation></message>
    <message id="PANEL_ALBUM_PAGE"><source>PANEL_ALBUM_PAGE</source><translation>Album page</translation></message>
    <message id="PANEL_ALBUM_PAGE_DESCRIPTION"><source>PANEL_ALBUM_PAGE_DESCRIPTION</source><translation>Open the album's page in the browser</translation></message>
    <message id="PANEL_SHARE"><source>PANEL_SHARE</source><translation>Share</translation></message>
    <message id="PANEL_SHARE_DESCRIPTION"><source>PANEL_SHARE_DESCRIPTION</source><translation>Share the playing song</translation></message>
    <message id="PANEL_PLAY"><source>PANEL_PLAY</source><translation>Play</translation></message>
    <message id="PANEL_PAUSE"><source>PANEL_PAUSE</source><translation>Pause</translation></message>
    <message id="PANEL_PLAY_DESCRIPTION"><source>PANEL_PLAY_DESCRIPTION</source><translation>Play or pause</translation></message>
    <message id="PANEL_SKIP"><source>PANEL_SKIP</source><translation>Skip</translation></message>
    <message id="PANEL_SKIP_DESCRIPTION"><source>PANEL_SKIP_DESCRIPTION</source><translation>Skip to the next song</translation></message>
    <message id="PANEL_LIKE"><source>PANEL_LIKE</source><translation>Like</translation></message>
    <message id="PANEL_UNLIKE"><source>PANEL_UNLIKE</source><translation>Unlike</translation></message>
    <message id="PANEL_LIKE_DESCRIPTION"><source>PANEL_LIKE_DESCRIPTION</source><translation>Like or unlike the playing song</translation></message>
    <message id="PANEL_BAN"><source>PANEL_BAN</source><translation>Ban</translation></message>
    <message id="PANEL_BAN_DESCRIPTION"><source>PANEL_BAN_DESCRIPTION</source><translation>Never play this song again</translation></message>
    <message id="PANEL_VOLUME"><source>PANEL_VOLUME</source><translation>Volume</translation></message>
    <message id="PANEL_VOLUME_DESCRIPTION"><source>PANEL_VOLUME_DESCRIPTION</source><translation>The playback volume</translation></message>
</context>
</TS>
