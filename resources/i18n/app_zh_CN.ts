<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name></name>
    <message id="OK_BUTTON"><source>OK_BUTTON</source><translation>好</translation></message>
</context>
</TS>
