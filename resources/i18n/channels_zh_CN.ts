<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name></name>
    <message id="LOCALIZED_PUBLIC_LIST_NAME"><source>LOCALIZED_PUBLIC_LIST_NAME</source><translation>public</translation></message>
    <message id="CHANNEL_MENU_PRIVATE"><source>CHANNEL_MENU_PRIVATE</source><translation>私人兆赫</translation></message>
    <message id="CHANNEL_MENU_LIKED"><source>CHANNEL_MENU_LIKED</source><translation>红心兆赫</translation></message>
    <message id="CHANNEL_MENU_PUBLIC"><source>CHANNEL_MENU_PUBLIC</source><translation>公共兆赫</translation></message>
    <message id="CHANNEL_MENU_MORE"><source>CHANNEL_MENU_MORE</source><translation>更多兆赫</translation></message>
    <message id="CHANNEL_MENU_SUGGESTED"><source>CHANNEL_MENU_SUGGESTED</source><translation>推荐兆赫</translation></message>
    <message id="CHANNEL_MENU_NO_PROMOTED"><source>CHANNEL_MENU_NO_PROMOTED</source><translation>暂无推广兆赫</translation></message>
    <message id="CHANNEL_MENU_NO_RECENT"><source>CHANNEL_MENU_NO_RECENT</source><translation>暂无最近收听</translation></message>
    <message id="CHANNEL_MENU_OPEN_ALBUM"><source>CHANNEL_MENU_OPEN_ALBUM</source><translation>打开专辑页面</translation></message>
    <message id="SHARE_MENU_DOUBAN"><source>SHARE_MENU_DOUBAN</source><translation>豆瓣广播</translation></message>
    <message id="SHARE_MENU_FANFOU"><source>SHARE_MENU_FANFOU</source><translation>饭否</translation></message>
    <message id="SHARE_MENU_SINA_WEIBO"><source>SHARE_MENU_SINA_WEIBO</source><translation>新浪微博</translation></message>
    <message id="SHARE_MENU_TWITTER"><source>SHARE_MENU_TWITTER</source><translation>Twitter</translation></message>
    <message id="SHARE_MENU_FACEBOOK"><source>SHARE_MENU_FACEBOOK</source><translation>Facebook</translation></message>
    <message id="SHARE_MENU_SERVICE_TWITTER"><source>SHARE_MENU_SERVICE_TWITTER</source><translation>发布到 Twitter</translation></message>
    <message id="SHARE_MENU_SERVICE_FACEBOOK"><source>SHARE_MENU_SERVICE_FACEBOOK</source><translation>发布到 Facebook</translation></message>
    <message id="SHARE_MENU_SERVICE_SINA_WEIBO"><source>SHARE_MENU_SERVICE_SINA_WEIBO</source><translation>发布到新浪微博</translation></message>
    <message id="SHARE_MENU_COPY_LINK"><source>SHARE_MENU_COPY_LINK</source><translation>复制链接</translation></message>
</context>
</TS>
