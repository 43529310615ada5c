<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AppUpdatePopup</name>
    <message>
        <location filename="../AppUpdatePopup.qml" line="282"/>
        <source>No.1 Best-Selling Internet Microphone Worldwide</source>
        <translation>No.1 Best-Selling Internet Microphone Worldwide</translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="293"/>
        <source>Version: </source>
        <translation>Version: </translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="344"/>
        <source>Velmorix</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="358"/>
        <source>Current Version:  </source>
        <translation>Current Version:  </translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="376"/>
        <source>Change Log</source>
        <translation>Change Log</translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="417"/>
        <source>Updated Version: </source>
        <translation>Updated Version: </translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="467"/>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="496"/>
        <source>Version Update</source>
        <translation>Version Update</translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="510"/>
        <source>关闭</source>
        <translation>close</translation>
    </message>
</context>
<context>
    <name>AsioInfoLayout</name>
    <message>
        <location filename="../AsioInfoLayout.qml" line="18"/>
        <source>Input:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../AsioInfoLayout.qml" line="20"/>
        <source>Output:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ChannelView</name>
    <message>
        <location filename="../ChannelView.qml" line="81"/>
        <source>Stereo</source>
        <translation>Stereo</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="93"/>
        <source>clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="114"/>
        <location filename="../ChannelView.qml" line="200"/>
        <location filename="../ChannelView.qml" line="215"/>
        <source>Mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="114"/>
        <location filename="../ChannelView.qml" line="200"/>
        <location filename="../ChannelView.qml" line="215"/>
        <source>Unmute</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="178"/>
        <source>Link</source>
        <translation>Link</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="178"/>
        <source>Unlink</source>
        <translation>Unlink</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="263"/>
        <source>VST插件管理</source>
        <translation>VST Plugin</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="263"/>
        <source>应用音频通道设置</source>
        <translation>App Settings</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="250"/>
        <source>No Application</source>
        <translation>No audio source</translation>
    </message>
</context>
<context>
    <name>CustomSwitch</name>
    <message>
        <location filename="../basics/CustomSwitch.qml" line="48"/>
        <source>On</source>
        <translation>On</translation>
    </message>
    <message>
        <location filename="../basics/CustomSwitch.qml" line="48"/>
        <source>Off</source>
        <translation>Off</translation>
    </message>
</context>
<context>
    <name>DownloadProgressWindow</name>
    <message>
        <location filename="../DownloadProgressWindow.qml" line="23"/>
        <location filename="../DownloadProgressWindow.qml" line="82"/>
        <source>Software Upgrade</source>
        <translation>Download Software</translation>
    </message>
    <message>
        <location filename="../DownloadProgressWindow.qml" line="99"/>
        <source>最小化</source>
        <translation>minimize</translation>
    </message>
    <message>
        <location filename="../DownloadProgressWindow.qml" line="108"/>
        <source>关闭</source>
        <translation>close</translation>
    </message>
    <message>
        <location filename="../DownloadProgressWindow.qml" line="170"/>
        <source>Installing...</source>
        <translation>Installing...</translation>
    </message>
    <message>
        <location filename="../DownloadProgressWindow.qml" line="186"/>
        <source>Velmorix will start automatically after installation.</source>
        <translation>Updating in background. It will launch automatically once finished.</translation>
    </message>
</context>
<context>
    <name>MixerLayout</name>
    <message>
        <location filename="../MixerLayout.qml" line="44"/>
        <source>Hardware Input Channels</source>
        <translation>Hardware Input Channels</translation>
    </message>
    <message>
        <location filename="../MixerLayout.qml" line="53"/>
        <source>Virtual Channels</source>
        <translation>Virtual Channels</translation>
    </message>
</context>
<context>
    <name>OutputLayout</name>
    <message>
        <location filename="../OutputLayout.qml" line="105"/>
        <source>Stream</source>
        <translation>Stream</translation>
    </message>
    <message>
        <location filename="../OutputLayout.qml" line="106"/>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <location filename="../OutputLayout.qml" line="138"/>
        <source>Headphones</source>
        <translation>Headphones</translation>
    </message>
    <message>
        <location filename="../OutputLayout.qml" line="144"/>
        <source>OTG</source>
        <translation>OTG</translation>
    </message>
</context>
<context>
    <name>OutputView</name>
    <message>
        <location filename="../OutputView.qml" line="71"/>
        <source>Mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <location filename="../OutputView.qml" line="71"/>
        <source>Unmute</source>
        <translation>Unmute</translation>
    </message>
</context>
<context>
    <name>SessionPopup</name>
    <message>
        <location filename="../SessionPopup.qml" line="43"/>
        <location filename="../SessionPopup.qml" line="179"/>
        <source>App Settings</source>
        <translation>App Settings</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="126"/>
        <source>The setting failed, the app does not
support Velmorix to modify the
audio output.</source>
        <translation>Setting Failed. This app does not support
Velmorix to modify the audio output.</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="127"/>
        <source>The solution&gt;&gt;</source>
        <translation>The solution&gt;&gt;</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="191"/>
        <source>Learn more</source>
        <translation>Learn More</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="214"/>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="229"/>
        <source>Check the app to set the audio source input
for the channel.</source>
        <translation>Check the app to set the audio source input
for the channel. </translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="259"/>
        <source>Click to authorize</source>
        <translation>Click to authorize</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="387"/>
        <source>You&apos;ve reached the bottom.</source>
        <translation>You&apos;ve reached the bottom.</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="434"/>
        <source>使用系统音频设置功能需要授予
管理员权限。</source>
        <translation>Using the system audio settings
feature requires administrator
privileges.</translation>
    </message>
</context>
<context>
    <name>VstPopup</name>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>VST Plugin</source>
        <translation>VST Plugin</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>首先录制一段音轨。随后点击选择不同的VST效果处理器。在播放时，您将能听到经由VST处理后的音响效果。</source>
        <translation>First, record a sound clip. Click to select
different VST effects processors. When
playing back, you can hear the sound
effect processed by VST.</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>Import</source>
        <translation>Import</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>VST插件加载失败</source>
        <translation>VST Plugin Failed to Load</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>更多</source>
        <translation>More functions</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>You&apos;ve reached the bottom.</source>
        <translation>You&apos;ve reached the bottom.</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>录制</source>
        <translation>Record</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>View details</source>
        <translation>View details</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>Move up</source>
        <translation>Move up</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>Move down</source>
        <translation>Move down</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
</context>
<context>
    <name>WindowMenubar</name>
    <message>
        <location filename="../WindowMenubar.qml" line="207"/>
        <source>Channels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="227"/>
        <source>Control Panel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="243"/>
        <source>Audio Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="257"/>
        <source>Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="324"/>
        <source>Sound</source>
        <translation>Sound</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="348"/>
        <source>DAW Exclusive Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="349"/>
        <source>Provides a transparent driver path for DAW routing. Prevents overlapping audio signals by silencing the Velmorix mixer.</source>
        <translation>Velmorix is being used exclusively by your DAW. The software mixer is disabled to prevent audio doubling. Please manage all control within your DAW, or switch Audio Mode to exit Exclusive Mode.</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="350"/>
        <source>Simple Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="391"/>
        <source>Not for DAW usage</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="558"/>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="351"/>
        <source>Enables internal routing and sub-mixes. Optimized for streaming and general use.</source>
        <translation>Utilizes Velmorix’s internal mixer to streamline the workflow for live streamers. Note: This mode cannot be used simultaneously with DAW Exclusive Mode.</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="352"/>
        <source>Mobile Mode</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="96"/>
        <source>Switched to DAW Exclusive Mode. Other apps will be muted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="99"/>
        <source>Switched to Velmorix Mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="98"/>
        <source>Switched to Mobile Mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="109"/>
        <source>Velmorix is being used exclusively by your DAW. The software mixer is disabled to prevent audio doubling. Please manage all control within your DAW, or switch Audio Mode to exit Exclusive Mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="108"/>
        <source>In Mobile Mode, the software mixer is bypassed. Your input signal is routed directly to the USB output via hardware to ensure maximum compatibility. To re-enable the mixer, please switch to the Velmorix Mode.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="447"/>
        <source>Firmware</source>
        <translation>Firmware Updates</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="467"/>
        <source>V1.0.0</source>
        <translation>V1.0.0</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="483"/>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="505"/>
        <source>User guide</source>
        <translation>User Guide</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="516"/>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WindowTitleBar</name>
    <message>
        <location filename="../WindowTitleBar.qml" line="117"/>
        <source>Device not connected</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <location filename="../main.qml" line="170"/>
        <source>Waiting for device connection</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VstManage</name>
    <message>
        <location filename="../../plugins/vstmanage.cpp" line="270"/>
        <source>选择 VST 插件</source>
        <translation>Select VST Plugin</translation>
    </message>
</context>
</TS>
