<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="NETWORK_ERROR_INDICADTE_STRING"><source>NETWORK_ERROR_INDICADTE_STRING</source><translation>Cannot reach Douban FM. Check your network connection, then choose a channel to try again.</translation></message>
    <message id="PANEL_DEFAULT_CHANNEL_NAME"><source>PANEL_DEFAULT_CHANNEL_NAME</source><translation>Chinese</translation></message>
    <message id="PLAYBACK_ERROR_INDICATE_STRING"><source>PLAYBACK_ERROR_INDICATE_STRING</source><translation>Songs from Douban FM cannot be played right now. Vantle keeps trying.</translation></message>
</context>
</TS>
