<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="LOCALIZED_PUBLIC_LIST_NAME"><source>LOCALIZED_PUBLIC_LIST_NAME</source><translation>en_public</translation></message>
    <message id="CHANNEL_MENU_PRIVATE"><source>CHANNEL_MENU_PRIVATE</source><translation>Private Channel</translation></message>
    <message id="CHANNEL_MENU_LIKED"><source>CHANNEL_MENU_LIKED</source><translation>Liked Songs</translation></message>
    <message id="CHANNEL_MENU_PUBLIC"><source>CHANNEL_MENU_PUBLIC</source><translation>Public Channels</translation></message>
    <message id="CHANNEL_MENU_MORE"><source>CHANNEL_MENU_MORE</source><translation>More Channels</translation></message>
    <message id="CHANNEL_MENU_SUGGESTED"><source>CHANNEL_MENU_SUGGESTED</source><translation>Suggested Channels</translation></message>
    <message id="CHANNEL_MENU_NO_PROMOTED"><source>CHANNEL_MENU_NO_PROMOTED</source><translation>No Promoted Channels</translation></message>
    <message id="CHANNEL_MENU_NO_RECENT"><source>CHANNEL_MENU_NO_RECENT</source><translation>No Recent Channels</translation></message>
    <message id="CHANNEL_MENU_OPEN_ALBUM"><source>CHANNEL_MENU_OPEN_ALBUM</source><translation>Open Album Page</translation></message>
    <message id="SHARE_MENU_DOUBAN"><source>SHARE_MENU_DOUBAN</source><translation>Douban</translation></message>
    <message id="SHARE_MENU_FANFOU"><source>SHARE_MENU_FANFOU</source><translation>Fanfou</translation></message>
    <message id="SHARE_MENU_SINA_WEIBO"><source>SHARE_MENU_SINA_WEIBO</source><translation>Sina Weibo</translation></message>
    <message id="SHARE_MENU_TWITTER"><source>SHARE_MENU_TWITTER</source><translation>Twitter</translation></message>
    <message id="SHARE_MENU_FACEBOOK"><source>SHARE_MENU_FACEBOOK</source><translation>Facebook</translation></message>
    <message id="SHARE_MENU_SERVICE_TWITTER"><source>SHARE_MENU_SERVICE_TWITTER</source><translation>Post on Twitter</translation></message>
    <message id="SHARE_MENU_SERVICE_FACEBOOK"><source>SHARE_MENU_SERVICE_FACEBOOK</source><translation>Post on Facebook</translation></message>
    <message id="SHARE_MENU_SERVICE_SINA_WEIBO"><source>SHARE_MENU_SERVICE_SINA_WEIBO</source><translation>Post on Sina Weibo</translation></message>
    <message id="SHARE_MENU_COPY_LINK"><source>SHARE_MENU_COPY_LINK</source><translation>Copy Link</translation></message>
</context>
</TS>
