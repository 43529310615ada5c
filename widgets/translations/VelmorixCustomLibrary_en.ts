<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>PresetDialog</name>
    <message>
        <source>音效编辑</source>
        <translation>Sound Editing</translation>
    </message>
    <message>
        <source>音效</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>颜色</source>
        <translation>Color</translation>
    </message>
    <message>
        <source>文件选择</source>
        <translation>File Selection</translation>
    </message>
    <message>
        <source>请将音频文件拖拽至此或点击选择</source>
        <translation>Drag a audio file here or click to select it.</translation>
    </message>
    <message>
        <source>支持格式: *.wav, *.bwf, *.mp3</source>
        <translation>Format *.wav,*.bwf,*.mp3</translation>
    </message>
    <message>
        <source>播放方式</source>
        <translation>Playback Mode</translation>
    </message>
    <message>
        <source>选择音频文件</source>
        <translation>Select Sound File</translation>
    </message>
    <message>
        <source>文件地址：%1</source>
        <translation>File Path: %1</translation>
    </message>
    <message>
        <source>导出音频文件</source>
        <translation>Export Sound File</translation>
    </message>
    <message>
        <source>删除确认</source>
        <translation>Delete Confirmation</translation>
    </message>
    <message>
        <source>确定要删除此音频文件吗？</source>
        <translation>Are you sure you want to delete this sound file?</translation>
    </message>
    <message>
        <source>循环</source>
        <translation>Loop</translation>
    </message>
    <message>
        <source>关闭循环</source>
        <translation>Turn off loop</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>重播</source>
        <translation>Replay</translation>
    </message>
</context>
<context>
    <name>ASIOWidget</name>
    <message>
        <source>ASIO</source>
        <translation>ASIO</translation>
    </message>
    <message>
        <source>采样率</source>
        <translation>Sampling Rate</translation>
    </message>
    <message>
        <source>ASIO缓冲区</source>
        <translation>ASIO Buffer Size</translation>
    </message>
    <message>
        <source>安全模式</source>
        <translation>Safe Mode</translation>
    </message>
    <message>
        <source>ASIO状态显示</source>
        <translation>ASIO Status Display</translation>
    </message>
    <message>
        <source>开</source>
        <translation>On</translation>
    </message>
    <message>
        <source>关</source>
        <translation>Off</translation>
    </message>
</context>
<context>
    <name>ConfirmDialog</name>
    <message>
        <source>替换确认</source>
        <translation>Replace Confirmation</translation>
    </message>
    <message>
        <source>该音频文件已存在，确认要替换吗？</source>
        <translation>The audio file already exists. Do you want to replace it?</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>CustomPresetButton</name>
    <message>
        <source>右击编辑</source>
        <translation>Right-click to edit</translation>
    </message>
</context>
<context>
    <name>KnobControlWidget</name>
    <message>
        <source>旋钮控制</source>
        <translation>Knob Control</translation>
    </message>
    <message>
        <source>可通过设置旋钮控制的输出选项</source>
        <translation>Output options that can be controlled by the setting knob</translation>
    </message>
    <message>
        <source>图示：</source>
        <translation>Product Illustration:</translation>
    </message>
    <message>
        <source>旋钮步进设置：</source>
        <translation>Knob Step Setting：</translation>
    </message>
    <message>
        <source>高精度</source>
        <translation>Hight</translation>
    </message>
    <message>
        <source>标准</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>低精度</source>
        <translation>Low</translation>
    </message>
</context>
<context>
    <name>KnobControlWidgetN5</name>
    <message>
        <source>旋钮控制</source>
        <translation>Knob Control</translation>
    </message>
    <message>
        <source>可通过设置旋钮控制的输出选项</source>
        <translation>Output options that can be controlled by the setting knob</translation>
    </message>
    <message>
        <source>图示：</source>
        <translation>Product Illustration:</translation>
    </message>
    <message>
        <source>旋钮步进设置：</source>
        <translation>Knob Step Setting：</translation>
    </message>
    <message>
        <source>高精度</source>
        <translation>Hight</translation>
    </message>
    <message>
        <source>标准</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>低精度</source>
        <translation>Low</translation>
    </message>
</context>
<context>
    <name>SoundPadWidget</name>
    <message>
        <source>音效</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>右键编辑</source>
        <translation>Right-click to edit</translation>
    </message>
    <message>
        <source>预设文件已损坏，已恢复默认预设；原文件另存为 %1。</source>
        <translation>The presets file was damaged, so the default pads were restored. The damaged file was kept as %1.</translation>
    </message>
    <message>
        <source>无法播放“%1”：它不是可以解码的音频文件。</source>
        <translation>Cannot play “%1”: it is not an audio file that can be decoded.</translation>
    </message>
    <message>
        <source>无法播放“%1”：找不到音频文件“%2”，它可能已被移动或删除。</source>
        <translation>Cannot play “%1”: its audio file “%2” was not found. It may have been moved or deleted.</translation>
    </message>
    <message>
        <source>静音</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>取消静音</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>联动</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>取消联动</source>
        <translation>Unlink</translation>
    </message>
</context>
<context>
    <name>StereoInputWidget</name>
    <message>
        <source>立体声输入连接</source>
        <translation>Stereo Linking Inputs</translation>
    </message>
    <message>
        <source>点击绑定，会将 %1 和 %2 绑定为立体声，%1 会作为左声道，%2 作为右声道。解除绑定后 %1 和 %2 将恢复独立使用。</source>
        <translation>Clicking &quot;Bind&quot; will combine %1 and %2 into stereo, with %1 as the L channel and %2 as the R channel. After unbinding, %1 and %2 will return to independent use.</translation>
    </message>
    <message>
        <source>绑定</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>解绑</source>
        <translation>Unlink</translation>
    </message>
</context>
<context>
    <name>VelmorixCustomLibrary::MainParameterSettingWidget</name>
    <message>
        <source>控制面板</source>
        <translation>Control Panel</translation>
    </message>
    <message>
        <source>旋钮控制</source>
        <translation>General</translation>
    </message>
    <message>
        <source>ASIO</source>
        <translation>ASIO</translation>
    </message>
    <message>
        <source>立体声输入</source>
        <translation>Stereo inputs</translation>
    </message>
</context>
</TS>
