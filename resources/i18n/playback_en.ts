<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="PLAY_ALBUM_FAILED"><source>PLAY_ALBUM_FAILED</source><translation>Could not play the album</translation></message>
    <message id="PLAY_ALBUM_FAILED_DETAIL"><source>PLAY_ALBUM_FAILED_DETAIL</source><translation>The songs of this album could not be fetched. Vantle goes back to the default channel.</translation></message>
    <message id="PRIVATE_MHZ"><source>PRIVATE_MHZ</source><translation>Personal MHz</translation></message>
    <message id="SOUNDTRACK_MHZ"><source>SOUNDTRACK_MHZ</source><translation>Soundtrack MHz</translation></message>
</context>
</TS>
