<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name></name>
    <message id="RECORD_NOT_SAVED"><source>RECORD_NOT_SAVED</source><translation>无法保存播放记录</translation></message>
    <message id="RECORD_NOT_SAVED_DETAIL"><source>RECORD_NOT_SAVED_DETAIL</source><translation>磁盘已满或数据文件夹无法写入。音乐继续播放；Vantle 会不断尝试保存。</translation></message>
</context>
</TS>
