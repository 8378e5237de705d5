<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="SCROBBLE_STOPPED"><source>SCROBBLE_STOPPED</source><translation>Scrobbling to %1 stopped</translation></message>
    <message id="SCROBBLE_STOPPED_DETAIL"><source>SCROBBLE_STOPPED_DETAIL</source><translation>%1 did not accept the sign-in. Listens are kept and sent once you sign in again.</translation></message>
</context>
</TS>
