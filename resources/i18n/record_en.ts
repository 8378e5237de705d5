<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="EXPORT_PLAY_RECORD"><source>EXPORT_PLAY_RECORD</source><translation>Export Play Record</translation></message>
    <message id="EXPORT"><source>EXPORT</source><translation>Export</translation></message>
    <message id="SUCCESS_EXPORT"><source>SUCCESS_EXPORT</source><translation>Play Record Exported</translation></message>
    <message id="SUCCESS_EXPORT_DETAIL"><extracomment>%1: the number of songs written.</extracomment><source>SUCCESS_EXPORT_DETAIL</source><translation>%1 songs were written to the play record file.</translation></message>
    <message id="EXPORT_FAILED"><source>EXPORT_FAILED</source><translation>Export Failed</translation></message>
    <message id="EXPORT_FAILED_DETAIL"><source>EXPORT_FAILED_DETAIL</source><translation>The play record file could not be written. Check that the folder is writable and the disk has free space.</translation></message>
    <message id="IMPORT_PLAY_RECORD"><source>IMPORT_PLAY_RECORD</source><translation>Import Play Record</translation></message>
    <message id="IMPORT"><source>IMPORT</source><translation>Import</translation></message>
    <message id="SUCCESS_IMPORT"><source>SUCCESS_IMPORT</source><translation>Play Record Imported</translation></message>
    <message id="SUCCESS_IMPORT_DETAIL"><extracomment>%1: songs accepted, %2: songs refused.</extracomment><source>SUCCESS_IMPORT_DETAIL</source><translation>%1 songs were imported; %2 could not be read.</translation></message>
    <message id="IMPORT_FAILED"><source>IMPORT_FAILED</source><translation>Import Failed</translation></message>
    <message id="IMPORT_FAILED_DETAIL"><source>IMPORT_FAILED_DETAIL</source><translation>The file is not a play record file, or it holds no song that could be imported.</translation></message>
    <message id="IMPORT_PLAY_RECORD_DETAIL"><source>IMPORT_PLAY_RECORD_DETAIL</source><translation>Do you want to merge the songs of this play record file into your play record?</translation></message>
</context>
</TS>
