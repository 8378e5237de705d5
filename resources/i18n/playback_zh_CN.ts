<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name></name>
    <message id="PLAY_ALBUM_FAILED"><source>PLAY_ALBUM_FAILED</source><translation>无法播放这张专辑</translation></message>
    <message id="PLAY_ALBUM_FAILED_DETAIL"><source>PLAY_ALBUM_FAILED_DETAIL</source><translation>未能获取这张专辑的歌曲，将回到默认兆赫。</translation></message>
    <message id="PRIVATE_MHZ"><source>PRIVATE_MHZ</source><translation>私人兆赫</translation></message>
    <message id="SOUNDTRACK_MHZ"><source>SOUNDTRACK_MHZ</source><translation>原声兆赫</translation></message>
</context>
</TS>
