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
    <message>
        <source>打开错误</source>
        <translation>Open Error</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tips</translation>
    </message>
    <message>
        <source>升级成功</source>
        <translation>Upgrade successful</translation>
    </message>
    <message>
        <source>升级失败</source>
        <translation>Upgrade failed</translation>
    </message>
</context>
<context>
    <name>KavroFirmwareUpdata::rv200_leftview</name>
    <message>
        <source>麦克风静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>耳机音量</source>
        <translation>Headphone Output</translation>
    </message>
    <message>
        <source>监听混音比例</source>
        <translation>Monitor Mix</translation>
    </message>
    <message>
        <source>音色调节</source>
        <translation>Tone</translation>
    </message>
    <message>
        <source>低沉</source>
        <translation>Deep</translation>
    </message>
    <message>
        <source>自然</source>
        <translation>Natural</translation>
    </message>
    <message>
        <source>明亮</source>
        <translation>Bright</translation>
    </message>
    <message>
        <source>经典</source>
        <translation>Legacy</translation>
    </message>
    <message>
        <source>麦克风使用距离</source>
        <translation>Distance</translation>
    </message>
    <message>
        <source>近</source>
        <translation>Near</translation>
    </message>
    <message>
        <source>中</source>
        <translation>Mid</translation>
    </message>
    <message>
        <source>远</source>
        <translation>Far</translation>
    </message>
</context>
<context>
    <name>KavroFirmwareUpdata::rv200_rightview</name>
    <message>
        <source>麦克风静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>耳机音量</source>
        <translation>Headphone Output</translation>
    </message>
    <message>
        <source>监听混音比例</source>
        <translation>Monitor Mix</translation>
    </message>
    <message>
        <source>均衡器</source>
        <translation>EQ</translation>
    </message>
    <message>
        <source>麦克风增益</source>
        <translation>Gain</translation>
    </message>
    <message>
        <source>限制器</source>
        <translation>Limiter</translation>
    </message>
    <message>
        <source>压缩器</source>
        <translation>Compressor</translation>
    </message>
    <message>
        <source>平坦</source>
        <translation>Flat</translation>
    </message>
    <message>
        <source>高通</source>
        <translation>High pass</translation>
    </message>
    <message>
        <source>临场效果增益</source>
        <translation>Presence boost</translation>
    </message>
    <message>
        <source>高通&amp;临场效果增益</source>
        <translation>High pass &amp; Presence boost</translation>
    </message>
</context>
<context>
    <name>KavroFirmwareUpdata::rv200_xianzhiqi_view</name>
    <message>
        <source>限制器</source>
        <translation>Limiter</translation>
    </message>
    <message>
        <source>限幅阈值</source>
        <translation>THRESHOLD</translation>
    </message>
    <message>
        <source>启动时间</source>
        <translation>ATTACK</translation>
    </message>
    <message>
        <source>恢复时间</source>
        <translation>RELEASE</translation>
    </message>
    <message>
        <source>重置</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>KavroFirmwareUpdata::rv200_yasuoqi_view</name>
    <message>
        <source>压缩器</source>
        <translation>Compressor</translation>
    </message>
    <message>
        <source>限幅阈值</source>
        <translation>THRESHOLD</translation>
    </message>
    <message>
        <source>恢复时间</source>
        <translation>RELEASE</translation>
    </message>
    <message>
        <source>启动时间</source>
        <translation>ATTACK</translation>
    </message>
    <message>
        <source>压缩比</source>
        <translation>COMPRESSION RATIO</translation>
    </message>
    <message>
        <source>重置</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>KavroFirmwareUpdata::rv200_setting_view</name>
    <message>
        <source>产品型号: </source>
        <translation>Model number:</translation>
    </message>
    <message>
        <source>固件版本: </source>
        <translation>Firmware version:</translation>
    </message>
    <message>
        <source>DSP版本: </source>
        <translation>DSP version:</translation>
    </message>
    <message>
        <source>版本更新:</source>
        <translation>Version update:</translation>
    </message>
    <message>
        <source> 检查更新</source>
        <translation>Check for update</translation>
    </message>
</context>
<context>
    <name>KavroFirmwareUpdata::rv200_check_updateView</name>
    <message>
        <source>当前版本</source>
        <translation>current version</translation>
    </message>
    <message>
        <source>已是最新版本</source>
        <translation>Is the latest version</translation>
    </message>
    <message>
        <source>版本可用于该设备，可以安装</source>
        <translation>firmware update is available for your device.</translation>
    </message>
    <message>
        <source>固件更新</source>
        <translation>Firmware update</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>KavroFirmwareUpdata::lq350_leftview</name>
    <message>
        <source>麦克风静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>耳机音量</source>
        <translation>Headphone Output</translation>
    </message>
    <message>
        <source>麦克风增益</source>
        <translation>Gain</translation>
    </message>
    <message>
        <source>音色调节</source>
        <translation>Tone</translation>
    </message>
    <message>
        <source>低沉</source>
        <translation>Deep</translation>
    </message>
    <message>
        <source>自然</source>
        <translation>Natural</translation>
    </message>
    <message>
        <source>明亮</source>
        <translation>Bright</translation>
    </message>
    <message>
        <source>经典</source>
        <translation>Legacy</translation>
    </message>
    <message>
        <source>RGB灯光</source>
        <translation>RGB</translation>
    </message>
    <message>
        <source>关</source>
        <translation>OFF</translation>
    </message>
    <message>
        <source>开</source>
        <translation>ON</translation>
    </message>
    <message>
        <source>亮度调节</source>
        <translation>Brightness adjustment</translation>
    </message>
    <message>
        <source>颜色选择</source>
        <translation>Color selection</translation>
    </message>
</context>
<context>
    <name>KavroFirmwareUpdata::lq350_rightview</name>
    <message>
        <source>麦克风静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>耳机音量</source>
        <translation>Headphone Output</translation>
    </message>
    <message>
        <source>麦克风增益</source>
        <translation>Gain</translation>
    </message>
    <message>
        <source>均衡器</source>
        <translation>EQ</translation>
    </message>
    <message>
        <source>平坦</source>
        <translation>Flat</translation>
    </message>
    <message>
        <source>高通</source>
        <translation>High pass</translation>
    </message>
    <message>
        <source>临场效果增益</source>
        <translation>Presence boost</translation>
    </message>
    <message>
        <source>高通&amp;临场效果增益</source>
        <translation>High pass &amp; Presence boost</translation>
    </message>
    <message>
        <source>限制器</source>
        <translation>Limiter</translation>
    </message>
    <message>
        <source>压缩器</source>
        <translation>Compressor</translation>
    </message>
</context>
<context>
    <name>KavroFirmwareUpdata::window_lq350</name>
    <message>
        <source>基础</source>
        <translation>Basic</translation>
    </message>
    <message>
        <source>高级</source>
        <translation>Pro</translation>
    </message>
    <message>
        <source>请插入USB设备</source>
        <translation>Please insert USB device</translation>
    </message>
    <message>
        <source>同步设备参数中...</source>
        <translation>Synchronization device parameters</translation>
    </message>
    <message>
        <source>LQ350设备为升级模式</source>
        <translation>Device is in upgrade mode</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>产品型号: </source>
        <translation>Model number:</translation>
    </message>
    <message>
        <source>固件版本: </source>
        <translation>Firmware version:</translation>
    </message>
    <message>
        <source>DSP版本: </source>
        <translation>DSP version:</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tips</translation>
    </message>
    <message>
        <source>升级失败</source>
        <translation>Upgrade failed</translation>
    </message>
    <message>
        <source>升级成功</source>
        <translation>Upgrade successful</translation>
    </message>
</context>
<context>
    <name>KavroFirmwareUpdata::MainWindow</name>
    <message>
        <source>请连接KAVRO设备</source>
        <translation>Please connnect a Kavro product via USB</translation>
    </message>
    <message>
        <source>Kavro 版权所有，保留一切权利。</source>
        <translation>Copyright © Kavro. All rights reserved.</translation>
    </message>
    <message>
        <source>使用本软件即表示您同意《Kavro 软件许可协议》。</source>
        <translation>By using this software you accept the Kavro Software Licence Agreement.</translation>
    </message>
    <message>
        <source>软件版本：</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>软件更新：</source>
        <translation>Version Update:</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check for Update</translation>
    </message>
    <message>
        <source>语言切换：</source>
        <translation>Language:</translation>
    </message>
</context>
<context>
    <name>KavroFirmwareUpdata::window_rv200</name>
    <message>
        <source>基础</source>
        <translation>Basic</translation>
    </message>
    <message>
        <source>高级</source>
        <translation>Pro</translation>
    </message>
    <message>
        <source>请插入USB设备</source>
        <translation>Please insert USB device</translation>
    </message>
    <message>
        <source>同步设备参数中...</source>
        <translation>Synchronization device parameters</translation>
    </message>
    <message>
        <source>LQ350设备为升级模式</source>
        <translation>Device is in upgrade mode</translation>
    </message>
    <message>
        <source>获取背景参数失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>设备</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>产品型号: </source>
        <translation>Model number:</translation>
    </message>
    <message>
        <source>固件版本: </source>
        <translation>Firmware version:</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Tips</translation>
    </message>
    <message>
        <source>升级失败</source>
        <translation>Upgrade failed</translation>
    </message>
    <message>
        <source>升级成功</source>
        <translation>Upgrade successful</translation>
    </message>
</context>
</TS>
