import QtQuick
import QtQuick.Layouts
import Utils 1.0
import Kavro.Models 1.0
import "basics"

// One mix output: meter, mute, fader and value box, filled from the model's row by name.
RowLayout {
    id: root
    property var outputModel
    property string channelName
    property bool syncing: false
    property bool muted: false
    // the window's resize item, when the view lives in one
    property Item resizeItem: null

    height: 32
    spacing: 0

    function refresh() {
        if (!outputModel)
            return
        var row = outputModel.get(channelName)
        syncing = true
        if (!fader.pressed)
            fader.value = row.outputGain !== undefined ? row.outputGain : 0
        level.m_leftValue = row.leftLevel !== undefined ? row.leftLevel : 0
        level.m_rightValue = row.rightLevel !== undefined ? row.rightLevel : 0
        muted = row.streamMute !== undefined ? row.streamMute : false
        muteButton.checked = muted
        syncing = false
    }

    // A change of the levels alone moves only the meter: the level poll changes them about every
    // 70 ms, and the rest of the row stays as it is.
    function onlyLevels(roles) {
        if (!roles || roles.length === 0)
            return false
        for (var i = 0; i < roles.length; ++i) {
            if (roles[i] !== ChannelRoles.LeftLevelRole && roles[i] !== ChannelRoles.RightLevelRole)
                return false
        }
        return true
    }

    function refreshLevels(topLeft, bottomRight) {
        for (var row = topLeft.row; row <= bottomRight.row; ++row) {
            var index = outputModel.index(row, 0)
            if (outputModel.data(index, ChannelRoles.ChannelNameRole) !== channelName)
                continue
            level.m_leftValue = outputModel.data(index, ChannelRoles.LeftLevelRole) || 0
            level.m_rightValue = outputModel.data(index, ChannelRoles.RightLevelRole) || 0
        }
    }

    function findResizeItem() {
        for (var p = parent; p; p = p.parent) {
            if (p.enhanceWidth !== undefined)
                return p
        }
        return null
    }

    Component.onCompleted: {
        resizeItem = findResizeItem()
        refresh()
    }

    Connections {
        target: root.outputModel
        ignoreUnknownSignals: true
        function onDataChanged(topLeft, bottomRight, roles) {
            if (root.onlyLevels(roles))
                root.refreshLevels(topLeft, bottomRight)
            else
                root.refresh()
        }
        function onFinishedInit() { root.refresh() }
    }

    ChannelLevel {
        id: level
        objectName: "outputLevel"
        Layout.preferredWidth: 240 + (root.resizeItem ? Math.max(0, root.resizeItem.enhanceWidth) / 2 : 0)
        Layout.alignment: Qt.AlignVCenter
    }
    ImageButton {
        id: muteButton
        objectName: "outputMuteButton"
        Layout.preferredWidth: 32
        Layout.preferredHeight: 32
        Layout.leftMargin: 24
        checkEnable: true
        checked: false
        imageSrc: "qrc:/res/output_mute_disable.svg"
        hoverImageSrc: "qrc:/res/output_mute_disable_hover.svg"
        un_imageSrc: "qrc:/res/output_mute_normal.svg"
        un_imageSrcHover: "qrc:/res/output_mute_hover.svg"
        tipText: checked ? qsTr("Unmute") : qsTr("Mute")
        onCheckChanged: function(checkState) {
            root.muted = checkState
            if (!root.syncing && root.outputModel)
                root.outputModel.updateOutputMuteState(root.channelName, checkState)
        }
    }
    HorizontalSlider {
        id: fader
        objectName: "outputFader"
        Layout.fillWidth: true
        Layout.leftMargin: 12
        isEnabled: !root.muted
        onValueChanged: {
            var shown = String(Math.round(value))
            if (valueBox.text !== shown)
                valueBox.text = shown
            if (!root.syncing && root.outputModel)
                root.outputModel.updateOutputVolume(root.channelName, value)
        }
    }
    CustomTextField {
        id: valueBox
        objectName: "outputValueBox"
        Layout.preferredWidth: 41
        Layout.preferredHeight: 32
        Layout.leftMargin: 14
        numericOnly: true
        text: String(Math.round(fader.value))
        bgRadius: 4
        bgColor: "#14151B"
        borderColor: activeFocus ? "#576EF6" : (hovered ? Utils.white_30 : "transparent")
        color: root.muted ? Utils.white_30 : (activeFocus || hovered ? Utils.white : Utils.white_70)
        hoverEnabled: true
        onUserEdited: function(value) {
            var number = parseInt(value, 10)
            if (!isNaN(number))
                fader.value = Math.max(fader.from, Math.min(fader.to, number))
        }
    }
}
