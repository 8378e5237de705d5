<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name></name>
    <message id="SCROBBLE_STOPPED"><source>SCROBBLE_STOPPED</source><translation>已停止向 %1 记录收听</translation></message>
    <message id="SCROBBLE_STOPPED_DETAIL"><source>SCROBBLE_STOPPED_DETAIL</source><translation>%1 不接受登录信息。收听记录会保留，重新登录后再发送。</translation></message>
</context>
</TS>
