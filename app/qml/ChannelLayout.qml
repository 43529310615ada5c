import QtQuick
import Utils 1.0

// The strips of one channel list model. Hidden rows take no width; the area disappears when
// no strip is visible.
Rectangle {
    id: root
    property var channelModel
    property string chanelTitle
    property bool isHardware: false
    property int itemCount: channelModel ? channelModel.count : 0
    property int visibleRevision: 0

    readonly property int stripWidth: 144
    readonly property int stripGap: 6
    // the last visible strip has no gap after it
    readonly property int visibleEndIndex: {
        visibleRevision
        return channelModel ? channelModel.getVisibleEndIndex() : -1
    }

    implicitWidth: Math.max(stripWidth * itemCount + stripGap * Math.max(itemCount - 1, 0) + (itemCount > 0 ? 20 : 0),
                    title.implicitWidth + 24)
    visible: itemCount > 0
    radius: 4
    color: Utils.channelLayoutBgColor

    Connections {
        target: root.channelModel
        ignoreUnknownSignals: true
        function onFinishedUpdate() { root.visibleRevision++ }
        function onFinishedInit() { root.visibleRevision++ }
        function onCountChanged() { root.visibleRevision++ }
    }

    Text {
        id: title
        objectName: "title"
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.chanelTitle
        color: Utils.white_50
        font.family: Utils.fontFamily
        font.pixelSize: 14
    }

    // the width each row's slot takes, by row; each strip sits after the slots before it
    property var slotWidths: []
    function setSlot(row, slotWidth) {
        if (slotWidths[row] === slotWidth)
            return
        var widths = slotWidths.slice()
        widths[row] = slotWidth
        slotWidths = widths
    }
    function slotX(row) {
        var x = 0
        for (var k = 0; k < row; ++k)
            x += slotWidths[k] || 0
        return x
    }

    // the strips side by side, placed by hand: the positioners keep stale places when rows
    // are inserted ahead of shown ones
    Item {
        id: list
        objectName: "stripList"
        anchors.top: title.bottom
        anchors.topMargin: 11
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        anchors.left: parent.left
        anchors.leftMargin: root.itemCount === 1 ? (root.width - root.stripWidth) / 2 : 12
        anchors.right: parent.right
        clip: true

        Repeater {
            model: root.channelModel

            delegate: Item {
                id: strip
                required property int index
                required property var model
                property bool syncingFromModel: false
                readonly property bool shown: strip.model.isVisible
                readonly property alias view: view

                x: root.slotX(index)
                onWidthChanged: root.setSlot(index, width)
                onIndexChanged: root.setSlot(index, width)
                width: shown ? root.stripWidth + (index === root.visibleEndIndex ? 0 : root.stripGap) : 0
                height: list.height
                visible: shown

                function syncFromModel() {
                    syncingFromModel = true
                    var m = strip.model
                    view.uniqueId = m.channelName
                    view.m_channelName = m.leftAliasName
                    view.stereoVisible = m.isBind
                    if (!view.volumeDragging) {
                        view.streamValue = m.streamGain
                        view.monitorValue = m.chatGain
                    }
                    view.m_isVirtual = m.isVirtual
                    view.linkChecked = m.isLink
                    view.channelEnable = m.allMute
                    view.streamMuteChecked = m.streamMute
                    view.chatMuteChecked = m.chatMute
                    view.leftLevelVisible = m.leftChannelId !== -1
                    view.rightLevelVisible = m.rightChannelId !== -1
                    syncingFromModel = false
                }

                Component.onCompleted: {
                    root.setSlot(index, width)
                    syncFromModel()
                }

                // Every value of the row but the levels: a change of one of them copies the row
                // again. The levels are bound to the meters alone, so that the device's level
                // poll re-evaluates nothing else of the strip.
                readonly property var rowValues: {
                    var m = strip.model
                    return [m.channelName, m.leftAliasName, m.isBind, m.streamGain, m.chatGain, m.allMute,
                            m.isVirtual, m.isLink, m.streamMute, m.chatMute, m.leftChannelId, m.rightChannelId]
                }
                onRowValuesChanged: syncFromModel()

                ChannelView {
                    id: view
                    height: parent.height
                    leftValue: strip.model.allMute ? 0 : strip.model.leftLevel
                    rightValue: strip.model.allMute ? 0 : strip.model.rightLevel
                    // the faders take the model's values again once the drag ends
                    onVolumeDraggingChanged: if (!volumeDragging) strip.syncFromModel()
                    onStreamValueChanged: {
                        if (!strip.syncingFromModel)
                            root.channelModel.updateStreamVolume(uniqueId, streamValue)
                    }
                    onMonitorValueChanged: {
                        if (!strip.syncingFromModel)
                            root.channelModel.updateChatVolume(uniqueId, monitorValue)
                    }
                    onChannelEnableChanged: {
                        if (!strip.syncingFromModel)
                            root.channelModel.updateAllMuteState(uniqueId, channelEnable)
                    }
                    onStreamMuteCheckedChanged: {
                        if (!strip.syncingFromModel)
                            root.channelModel.updateInputMuteState(uniqueId, true, streamMuteChecked)
                    }
                    onChatMuteCheckedChanged: {
                        if (!strip.syncingFromModel)
                            root.channelModel.updateInputMuteState(uniqueId, false, chatMuteChecked)
                    }
                    onLinkCheckedChanged: {
                        if (!strip.syncingFromModel)
                            root.channelModel.updateLinkState(uniqueId, linkChecked)
                    }
                    onNameEdited: function(name) {
                        if (strip.syncingFromModel)
                            return
                        var hasWidgets = typeof widgetContainer !== "undefined" && widgetContainer
                        if (uniqueId.indexOf("In 1") >= 0 && uniqueId.indexOf("/") < 0) {
                            if (hasWidgets)
                                widgetContainer.setHardwareChannelName(true, name)
                        } else if (uniqueId.indexOf("In 2") >= 0) {
                            if (hasWidgets)
                                widgetContainer.setHardwareChannelName(false, name)
                        }
                        root.channelModel.updateAliasName(uniqueId, name)
                    }
                    onRemoveClicked: root.channelModel.updateVisibleState(uniqueId, false)
                }
            }
        }
    }
}
