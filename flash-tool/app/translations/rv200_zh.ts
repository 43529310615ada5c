<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>KavroFirmwareUpdata::DFU_windows</name>
    <message>
        <source>请连接设备</source>
        <translation>Please connect the device</translation>
    </message>
    <message>
        <source>已连接设备</source>
        <translation>Connected device</translation>
    </message>
    <message>
        <source>语言切换：</source>
        <translation>Language:</translation>
    </message>
    <message>
        <source>MCU固件</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source>请输入MCU固件路径</source>
        <translation>Please enter the MCU firmware path</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Confirm</translation>
    </message>
</context>
</TS>
