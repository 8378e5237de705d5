<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name></name>
    <message id="PRO_NEED_BUY_TITLE"><source>PRO_NEED_BUY_TITLE</source><translation>更高音质需要豆瓣FM Pro</translation></message>
    <message id="PRO_NEED_BUY"><source>PRO_NEED_BUY</source><translation>128 和 192 kbps 仅供 Pro 用户使用。要在浏览器中打开升级页面吗？</translation></message>
    <message id="YES"><source>YES</source><translation>是</translation></message>
    <message id="NO"><source>NO</source><translation>否</translation></message>
    <message id="PANEL_WINDOW_DESCRIPTION"><source>PANEL_WINDOW_DESCRIPTION</source><translation>正在播放的歌曲、频道和播放控制</translation></message>
    <message id="PANEL_ACCOUNT"><source>PANEL_ACCOUNT</source><translation>帐号</translation></message>
    <message id="PANEL_ACCOUNT_DESCRIPTION"><source>PANEL_ACCOUNT_DESCRIPTION</source><translation>登录或管理帐号</translation></message>
    <message id="PANEL_NAME_DESCRIPTION"><source>PANEL_NAME_DESCRIPTION</source><translation>帐号名称</translation></message>
    <message id="PANEL_ALBUM"><source>PANEL_ALBUM</source><translation>专辑</translation></message>
    <message id="PANEL_ALBUM_DESCRIPTION"><source>PANEL_ALBUM_DESCRIPTION</source><translation>显示正在播放歌曲的专辑</translation></message>
    <message id="PANEL_RECORD"><source>PANEL_RECORD</source><translation>播放记录</translation></message>
    <message id="PANEL_RECORD_DESCRIPTION"><source>PANEL_RECORD_DESCRIPTION</source><translation>浏览播放过的歌曲</translation></message>
    <message id="PANEL_SETTINGS"><source>PANEL_SETTINGS</source><translation>偏好设置</translation></message>
    <message id="PANEL_SETTINGS_DESCRIPTION"><source>PANEL_SETTINGS_DESCRIPTION</source><translation>打开偏好设置</translation></message>
    <message id="PANEL_QUIT"><source>PANEL_QUIT</source><translation>退出</translation></message>
    <message id="PANEL_QUIT_DESCRIPTION"><source>PANEL_QUIT_DESCRIPTION</source><translation>退出 Vantle</translation></message>
    <message id="PANEL_COVER"><source>PANEL_COVER</source><translation>封面</translation></message>
    <message id="PANEL_SONG_TITLE"><source>PANEL_SONG_TITLE</source><translation>正在播放的歌曲的标题</translation></message>
    <message id="PANEL_SONG_ARTIST"><source>PANEL_SONG_ARTIST</source><translation>正在播放的歌曲的艺术家</translation></message>
    <message id="PANEL_SONG_ALBUM"><source>PANEL_SONG_ALBUM</source><translation>正在播放的歌曲的专辑</translation></message>
    <message id="PANEL_BITRATE_BAR"><source>PANEL_BITRATE_BAR</source><translation>音质</translation></message>
    <message id="PANEL_BITRATE_BAR_DESCRIPTION"><source>PANEL_BITRATE_BAR_DESCRIPTION</source><translation>64、128 或 192 kbps；封面获得焦点时，按 1、2、3 键选择</translation></message>
    <message id="PANEL_LOADING"><source>PANEL_LOADING</source><translation>正在载入</translation></message>
    <message id="PANEL_CHANNEL"><source>PANEL_CHANNEL</source><translation>频道</translation></message>
    <message id="PANEL_CHANNEL_DESCRIPTION"><source>PANEL_CHANNEL_DESCRIPTION</source><translation>选择频道</translation></message>
    <message id="PANEL_ALBUM_PAGE"><source>PANEL_ALBUM_PAGE</source><translation>专辑页面</translation></message>
    <message id="PANEL_ALBUM_PAGE_DESCRIPTION"><source>PANEL_ALBUM_PAGE_DESCRIPTION</source><translation>在浏览器中打开专辑页面</translation></message>
    <message id="PANEL_SHARE"><source>PANEL_SHARE</source><translation>分享</translation></message>
    <message id="PANEL_SHARE_DESCRIPTION"><source>PANEL_SHARE_DESCRIPTION</source><translation>分享正在播放的歌曲</translation></message>
    <message id="PANEL_PLAY"><source>PANEL_PLAY</source><translation>播放</translation></message>
    <message id="PANEL_PAUSE"><source>PANEL_PAUSE</source><translation>暂停</translation></message>
    <message id="PANEL_PLAY_DESCRIPTION"><source>PANEL_PLAY_DESCRIPTION</source><translation>播放或暂停</translation></message>
    <message id="PANEL_SKIP"><source>PANEL_SKIP</source><translation>跳过</translation></message>
    <message id="PANEL_SKIP_DESCRIPTION"><source>PANEL_SKIP_DESCRIPTION</source><translation>播放下一首</translation></message>
    <message id="PANEL_LIKE"><source>PANEL_LIKE</source><translation>喜欢</translation></message>
    <message id="PANEL_UNLIKE"><source>PANEL_UNLIKE</source><translation>取消喜欢</translation></message>
    <message id="PANEL_LIKE_DESCRIPTION"><source>PANEL_LIKE_DESCRIPTION</source><translation>喜欢或取消喜欢正在播放的歌曲</translation></message>
    <message id="PANEL_BAN"><source>PANEL_BAN</source><translation>不再播放</translation></message>
    <message id="PANEL_BAN_DESCRIPTION"><source>PANEL_BAN_DESCRIPTION</source><translation>以后不再播放这首歌</translation></message>
    <message id="PANEL_VOLUME"><source>PANEL_VOLUME</source><translation>音量</translation></message>
    <message id="PANEL_VOLUME_DESCRIPTION"><source>PANEL_VOLUME_DESCRIPTION</source><translation>播放音量</translation></message>
</context>
</TS>
