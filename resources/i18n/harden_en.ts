<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="RECORD_NOT_SAVED"><source>RECORD_NOT_SAVED</source><translation>The play record cannot be saved</translation></message>
    <message id="RECORD_NOT_SAVED_DETAIL"><source>RECORD_NOT_SAVED_DETAIL</source><translation>The disk is full or the data folder cannot be written. Music goes on; Vantle keeps trying to save it.</translation></message>
</context>
</TS>
