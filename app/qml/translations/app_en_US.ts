<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AsioInfoLayout</name>
    <message>
        <source>Input:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Output:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WindowMenubar</name>
    <message>
        <source>Channels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Control Panel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DAW Exclusive Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Provides a transparent driver path for DAW routing. Prevents overlapping audio signals by silencing the Velmorix mixer.</source>
        <translation>Velmorix is being used exclusively by your DAW. The software mixer is disabled to prevent audio doubling. Please manage all control within your DAW, or switch Audio Mode to exit Exclusive Mode.</translation>
    </message>
    <message>
        <source>Simple Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not for DAW usage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enables internal routing and sub-mixes. Optimized for streaming and general use.</source>
        <translation>Utilizes Velmorix’s internal mixer to streamline the workflow for live streamers. Note: This mode cannot be used simultaneously with DAW Exclusive Mode.</translation>
    </message>
    <message>
        <source>Mobile Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switched to DAW Exclusive Mode. Other apps will be muted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switched to Velmorix Mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switched to Mobile Mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Velmorix is being used exclusively by your DAW. The software mixer is disabled to prevent audio doubling. Please manage all control within your DAW, or switch Audio Mode to exit Exclusive Mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In Mobile Mode, the software mixer is bypassed. Your input signal is routed directly to the USB output via hardware to ensure maximum compatibility. To re-enable the mixer, please switch to the Velmorix Mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>Firmware Updates</translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User guide</source>
        <translation>User Guide</translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WindowTitleBar</name>
    <message>
        <source>Device not connected</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Waiting for device connection</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
