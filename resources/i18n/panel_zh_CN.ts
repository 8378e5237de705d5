<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name></name>
    <message id="NETWORK_ERROR_INDICADTE_STRING"><source>NETWORK_ERROR_INDICADTE_STRING</source><translation>无法连接豆瓣电台，请检查网络连接后重新选择兆赫。</translation></message>
    <message id="PANEL_DEFAULT_CHANNEL_NAME"><source>PANEL_DEFAULT_CHANNEL_NAME</source><translation>华语</translation></message>
    <message id="PLAYBACK_ERROR_INDICATE_STRING"><source>PLAYBACK_ERROR_INDICATE_STRING</source><translation>豆瓣电台的歌曲暂时无法播放，Vantle 会继续尝试。</translation></message>
</context>
</TS>
