<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="OPEN_URL_FAILED"><source>OPEN_URL_FAILED</source><translation>Could not open the link</translation></message>
    <message id="OPEN_URL_FAILED_DETAIL"><source>OPEN_URL_FAILED_DETAIL</source><translation>This Vantle link is not valid or names nothing that can be played.</translation></message>
    <message id="SHOW_DETAIL"><source>SHOW_DETAIL</source><translation>Show Details</translation></message>
</context>
</TS>
