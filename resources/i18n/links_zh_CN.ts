<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name></name>
    <message id="OPEN_URL_FAILED"><source>OPEN_URL_FAILED</source><translation>无法打开链接</translation></message>
    <message id="OPEN_URL_FAILED_DETAIL"><source>OPEN_URL_FAILED_DETAIL</source><translation>这个 Vantle 链接无效，或者没有指向可以播放的内容。</translation></message>
    <message id="SHOW_DETAIL"><source>SHOW_DETAIL</source><translation>查看详情</translation></message>
</context>
</TS>
