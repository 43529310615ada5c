<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AppUpdatePopup</name>
    <message>
        <location filename="../AppUpdatePopup.qml" line="282"/>
        <source>No.1 Best-Selling Internet Microphone Worldwide</source>
        <translation>互联网麦克风全球销量第一</translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="293"/>
        <source>Version: </source>
        <translation>当前版本： </translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="344"/>
        <source>Velmorix</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="358"/>
        <source>Current Version:  </source>
        <translation>当前版本： </translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="376"/>
        <source>Change Log</source>
        <translation>更新日志</translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="417"/>
        <source>Updated Version: </source>
        <translation>更新版本： </translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="467"/>
        <source>Update</source>
        <translation>立即更新</translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="496"/>
        <source>Version Update</source>
        <translation>版本更新</translation>
    </message>
    <message>
        <location filename="../AppUpdatePopup.qml" line="510"/>
        <source>关闭</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>AsioInfoLayout</name>
    <message>
        <location filename="../AsioInfoLayout.qml" line="18"/>
        <source>Input:</source>
        <translation>输入： </translation>
    </message>
    <message>
        <location filename="../AsioInfoLayout.qml" line="20"/>
        <source>Output:</source>
        <translation>输出： </translation>
    </message>
</context>
<context>
    <name>ChannelView</name>
    <message>
        <location filename="../ChannelView.qml" line="81"/>
        <source>Stereo</source>
        <translation>立体声</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="93"/>
        <source>clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="114"/>
        <location filename="../ChannelView.qml" line="200"/>
        <location filename="../ChannelView.qml" line="215"/>
        <source>Mute</source>
        <translation>静音</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="114"/>
        <location filename="../ChannelView.qml" line="200"/>
        <location filename="../ChannelView.qml" line="215"/>
        <source>Unmute</source>
        <translation>取消静音</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="178"/>
        <source>Link</source>
        <translation>联动</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="178"/>
        <source>Unlink</source>
        <translation>取消联动</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="263"/>
        <source>VST插件管理</source>
        <translation>VST 插件</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="263"/>
        <source>应用音频通道设置</source>
        <translation>应用设置</translation>
    </message>
    <message>
        <location filename="../ChannelView.qml" line="250"/>
        <source>No Application</source>
        <translation>无音源</translation>
    </message>
</context>
<context>
    <name>CustomSwitch</name>
    <message>
        <location filename="../basics/CustomSwitch.qml" line="48"/>
        <source>On</source>
        <translation>开</translation>
    </message>
    <message>
        <location filename="../basics/CustomSwitch.qml" line="48"/>
        <source>Off</source>
        <translation>关</translation>
    </message>
</context>
<context>
    <name>DownloadProgressWindow</name>
    <message>
        <location filename="../DownloadProgressWindow.qml" line="23"/>
        <location filename="../DownloadProgressWindow.qml" line="82"/>
        <source>Software Upgrade</source>
        <translation>软件下载</translation>
    </message>
    <message>
        <location filename="../DownloadProgressWindow.qml" line="99"/>
        <source>最小化</source>
        <translation>最小化</translation>
    </message>
    <message>
        <location filename="../DownloadProgressWindow.qml" line="108"/>
        <source>关闭</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../DownloadProgressWindow.qml" line="170"/>
        <source>Installing...</source>
        <translation>正在安装更新...</translation>
    </message>
    <message>
        <location filename="../DownloadProgressWindow.qml" line="186"/>
        <source>Velmorix will start automatically after installation.</source>
        <translation>Velmorix后台升级中，安装完成后将自动启动</translation>
    </message>
</context>
<context>
    <name>MixerLayout</name>
    <message>
        <location filename="../MixerLayout.qml" line="44"/>
        <source>Hardware Input Channels</source>
        <translation>硬件输入通道</translation>
    </message>
    <message>
        <location filename="../MixerLayout.qml" line="53"/>
        <source>Virtual Channels</source>
        <translation>虚拟通道</translation>
    </message>
</context>
<context>
    <name>OutputLayout</name>
    <message>
        <location filename="../OutputLayout.qml" line="105"/>
        <source>Stream</source>
        <translation>直播输出</translation>
    </message>
    <message>
        <location filename="../OutputLayout.qml" line="106"/>
        <source>Chat</source>
        <translation>聊天输出</translation>
    </message>
    <message>
        <location filename="../OutputLayout.qml" line="138"/>
        <source>Headphones</source>
        <translation>耳机</translation>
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
        <translation>静音</translation>
    </message>
    <message>
        <location filename="../OutputView.qml" line="71"/>
        <source>Unmute</source>
        <translation>取消静音</translation>
    </message>
</context>
<context>
    <name>SessionPopup</name>
    <message>
        <location filename="../SessionPopup.qml" line="43"/>
        <location filename="../SessionPopup.qml" line="179"/>
        <source>App Settings</source>
        <translation>应用设置</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="126"/>
        <source>The setting failed, the app does not
support Velmorix to modify the
audio output.</source>
        <translation>设置失败，该应用不支持Velmorix修改
音频输出。</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="127"/>
        <source>The solution&gt;&gt;</source>
        <translation>解决方案&gt;&gt;</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="191"/>
        <source>Learn more</source>
        <translation>了解更多信息</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="214"/>
        <source>关闭</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="229"/>
        <source>Check the app to set the audio source input
for the channel.</source>
        <translation>选择应用配置此通道的音频输入源。</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="259"/>
        <source>Click to authorize</source>
        <translation>点击授权</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="387"/>
        <source>You&apos;ve reached the bottom.</source>
        <translation>已经到底啦！</translation>
    </message>
    <message>
        <location filename="../SessionPopup.qml" line="434"/>
        <source>使用系统音频设置功能需要授予
管理员权限。</source>
        <translation>使用系统音频设置功能需要授予
管理员权限。</translation>
    </message>
</context>
<context>
    <name>VstPopup</name>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>VST Plugin</source>
        <translation>VST插件</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>首先录制一段音轨。随后点击选择不同的VST效果处理器。在播放时，您将能听到经由VST处理后的音响效果。</source>
        <translation>首先录制一段音轨。随后点击选择不同的VST效果处理器。在播放时，您将能听到经由VST处理后的音响效果。</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>关闭</source>
        <translation>关闭</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>VST插件加载失败</source>
        <translation>VST插件加载失败</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>更多</source>
        <translation>更多</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>You&apos;ve reached the bottom.</source>
        <translation>已经到底啦！</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>停止</source>
        <translation>停止</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>录制</source>
        <translation>录制</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>播放</source>
        <translation>播放</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>View details</source>
        <translation>查看详情</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>Move up</source>
        <translation>上移</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>Move down</source>
        <translation>下移</translation>
    </message>
    <message>
        <location filename="../VstPopup.qml"/>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
</context>
<context>
    <name>WindowMenubar</name>
    <message>
        <location filename="../WindowMenubar.qml" line="207"/>
        <source>Channels</source>
        <translation>通道</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="227"/>
        <source>Control Panel</source>
        <translation>控制面板</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="243"/>
        <source>Audio Mode</source>
        <translation>音频模式</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="257"/>
        <source>Help</source>
        <translation>帮助中心</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="324"/>
        <source>Sound</source>
        <translation>音效</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="348"/>
        <source>DAW Exclusive Mode</source>
        <translation>DAW 独家模式</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="349"/>
        <source>Provides a transparent driver path for DAW routing. Prevents overlapping audio signals by silencing the Velmorix mixer.</source>
        <translation>Velmorix 所携带的驱动目前按仅供您的 DAW 软件使用。软件混音器已被禁用，以防止音频重
复。请在您的 DAW 中管理所有路由和设置，或切换音频模式以退出独占模式。</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="350"/>
        <source>Simple Mode</source>
        <translation>简单模式</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="391"/>
        <source>Not for DAW usage</source>
        <translation>不适用于DAW</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="558"/>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="351"/>
        <source>Enables internal routing and sub-mixes. Optimized for streaming and general use.</source>
        <translation>使用Velmorix内部混音器，为直播用户简化了操作流程。请注意，此模式无法与DAW独占模式同时使用。</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="352"/>
        <source>Mobile Mode</source>
        <translation>移动模式</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="96"/>
        <source>Switched to DAW Exclusive Mode. Other apps will be muted.</source>
        <translation>已切换为DAW独占模式，其他应用将暂时无声</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="99"/>
        <source>Switched to Velmorix Mode.</source>
        <translation>已切换为简单模式</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="98"/>
        <source>Switched to Mobile Mode.</source>
        <translation>已切换为移动模式</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="109"/>
        <source>Velmorix is being used exclusively by your DAW. The software mixer is disabled to prevent audio doubling. Please manage all control within your DAW, or switch Audio Mode to exit Exclusive Mode.</source>
        <translation>Velmorix 所携带的驱动目前按仅供您的 DAW 软件使用。软件混音器已被禁用，以防止音频重复。请在您的 DAW 中管理所有路由和设置，或切换音频模式以退出独占模式。</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="108"/>
        <source>In Mobile Mode, the software mixer is bypassed. Your input signal is routed directly to the USB output via hardware to ensure maximum compatibility. To re-enable the mixer, please switch to the Velmorix Mode.</source>
        <translation>在移动模式下，软件混音器将被旁同(Bypass)。您的输入信号将通过硬件直接路由至 USB 输出，以确保最佳兼容性。要重新启用混音器，请切换到“简单模式”。</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="447"/>
        <source>Firmware</source>
        <translation>固件升级</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="467"/>
        <source>V1.0.0</source>
        <translation>V1.0.0</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="483"/>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="505"/>
        <source>User guide</source>
        <translation>用户指南</translation>
    </message>
    <message>
        <location filename="../WindowMenubar.qml" line="516"/>
        <source>About</source>
        <translation>关于</translation>
    </message>
</context>
<context>
    <name>WindowTitleBar</name>
    <message>
        <location filename="../WindowTitleBar.qml" line="117"/>
        <source>Device not connected</source>
        <translation>设备未连接</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <location filename="../main.qml" line="170"/>
        <source>Waiting for device connection</source>
        <translation>等待设备接入</translation>
    </message>
</context>
<context>
    <name>VstManage</name>
    <message>
        <location filename="../../plugins/vstmanage.cpp" line="270"/>
        <source>选择 VST 插件</source>
        <translation>选择 VST 插件</translation>
    </message>
</context>
</TS>
