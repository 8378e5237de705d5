<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name></name>
    <message id="BITRATE_CHANGED"><source>BITRATE_CHANGED</source><translation>音乐码率已更改。</translation></message>
    <message id="BITRATE_CHANGED_TO_VALUE"><source>BITRATE_CHANGED_TO_VALUE</source><translation>音乐码率已更改为 </translation></message>
    <message id="SHARE_LINK_TITLE"><source>SHARE_LINK_TITLE</source><translation>分享链接</translation></message>
    <message id="LOGIN_LOST"><source>LOGIN_LOST</source><translation>已退出登录</translation></message>
    <message id="LOGIN_LOST_DETAIL"><source>LOGIN_LOST_DETAIL</source><translation>无法读取保存的登录信息：密钥环中已没有它的密钥、密钥环已锁定或未运行。请在偏好设置中重新登录。</translation></message>
    <message id="PLAYBACK_FAILING"><source>PLAYBACK_FAILING</source><translation>歌曲无法播放</translation></message>
    <message id="PLAYBACK_FAILING_DETAIL"><source>PLAYBACK_FAILING_DETAIL</source><translation>连续几首歌曲都无法载入。Vantle 会继续尝试，并播放下一首能载入的歌曲。</translation></message>
</context>
</TS>
