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
<context>
    <name>ChannelView</name>
    <message>
        <source>Stereo</source>
        <translation>Stereo</translation>
    </message>
    <message>
        <source>clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>Link</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>Unlink</source>
        <translation>Unlink</translation>
    </message>
    <message>
        <source>VST插件管理</source>
        <translation>VST Plugin</translation>
    </message>
    <message>
        <source>应用音频通道设置</source>
        <translation>App Settings</translation>
    </message>
    <message>
        <source>No Application</source>
        <translation>No audio source</translation>
    </message>
</context>
<context>
    <name>CustomSwitch</name>
    <message>
        <source>On</source>
        <translation>On</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Off</translation>
    </message>
</context>
<context>
    <name>MixerLayout</name>
    <message>
        <source>Hardware Input Channels</source>
        <translation>Hardware Input Channels</translation>
    </message>
    <message>
        <source>Virtual Channels</source>
        <translation>Virtual Channels</translation>
    </message>
</context>
<context>
    <name>OutputLayout</name>
    <message>
        <source>Stream</source>
        <translation>Stream</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>Headphones</source>
        <translation>Headphones</translation>
    </message>
    <message>
        <source>OTG</source>
        <translation>OTG</translation>
    </message>
</context>
<context>
    <name>OutputView</name>
    <message>
        <source>Mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>Unmute</translation>
    </message>
</context>
</TS>
