<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name></name>
    <message id="EXPORT_PLAY_RECORD"><source>EXPORT_PLAY_RECORD</source><translation>导出播放记录</translation></message>
    <message id="EXPORT"><source>EXPORT</source><translation>导出</translation></message>
    <message id="SUCCESS_EXPORT"><source>SUCCESS_EXPORT</source><translation>播放记录已导出</translation></message>
    <message id="SUCCESS_EXPORT_DETAIL"><extracomment>%1: the number of songs written.</extracomment><source>SUCCESS_EXPORT_DETAIL</source><translation>已将 %1 首歌曲写入播放记录文件。</translation></message>
    <message id="EXPORT_FAILED"><source>EXPORT_FAILED</source><translation>导出失败</translation></message>
    <message id="EXPORT_FAILED_DETAIL"><source>EXPORT_FAILED_DETAIL</source><translation>无法写入播放记录文件。请检查文件夹是否可写以及磁盘是否有剩余空间。</translation></message>
    <message id="IMPORT_PLAY_RECORD"><source>IMPORT_PLAY_RECORD</source><translation>导入播放记录</translation></message>
    <message id="IMPORT"><source>IMPORT</source><translation>导入</translation></message>
    <message id="SUCCESS_IMPORT"><source>SUCCESS_IMPORT</source><translation>播放记录已导入</translation></message>
    <message id="SUCCESS_IMPORT_DETAIL"><extracomment>%1: songs accepted, %2: songs refused.</extracomment><source>SUCCESS_IMPORT_DETAIL</source><translation>已导入 %1 首歌曲，%2 首无法读取。</translation></message>
    <message id="IMPORT_FAILED"><source>IMPORT_FAILED</source><translation>导入失败</translation></message>
    <message id="IMPORT_FAILED_DETAIL"><source>IMPORT_FAILED_DETAIL</source><translation>该文件不是播放记录文件，或其中没有可导入的歌曲。</translation></message>
    <message id="IMPORT_PLAY_RECORD_DETAIL"><source>IMPORT_PLAY_RECORD_DETAIL</source><translation>是否将此播放记录文件中的歌曲合并到你的播放记录中？</translation></message>
</context>
</TS>
