import QtQuick
import Utils 1.0
import "basics"

// One mixer strip. It shows what it is given and reports the user's changes through its
// properties; the delegate around it talks to the model.
Rectangle {
    id: root
    property string uniqueId
    property string m_channelName
    property bool m_isVirtual: false
    property real leftValue: 0
    property real rightValue: 0
    property real streamValue: 100
    property real monitorValue: 100
    property bool volumeDragging: volumeSlider.m_dragging
    property bool channelEnable: false // checked means all mute
    property bool soloChecked: false
    property bool linkChecked: false
    property bool streamMuteChecked: false
    property bool chatMuteChecked: false
    property bool leftLevelVisible: true
    property bool rightLevelVisible: true
    property bool stereoVisible: false

    property url iconCheckedSrc: "qrc:/res/clear_icon.png"
    property url iconCheckedHoverSrc: "qrc:/res/clear_icon.png"
    property url iconNormalSrc: "qrc:/res/clear_icon.png"
    property url iconNormalHoverSrc: "qrc:/res/clear_icon.png"

    // the user renamed the strip
    signal nameEdited(string name)
    signal removeClicked()

    readonly property bool popupActive: popupLoader.item ? popupLoader.item.isActive : false
    readonly property alias popup: popupLoader.item

    objectName: "channelView"
    width: 144
    radius: 4
    color: Utils.channelBgColor

    function has(part) { return uniqueId.indexOf(part) >= 0 }

    // the channel icon, chosen once by the channel name
    function chooseIcons() {
        var base = ""
        var disabled = ""
        if (has("OTG")) { base = "otg_icon"; disabled = "otg_icon_disable" }
        else if (has("In") && has("1")) { base = "in1_icon"; disabled = "in_icon_disable" }
        else if (has("In") && has("2")) { base = "in2_icon"; disabled = "in_icon_disable" }
        else if (has("Playback") && has("1")) { base = "playback1_icon"; disabled = "playback1_icon_disable" }
        else if (has("Playback") && has("3")) { base = "playback3_icon"; disabled = "playback3_icon_disable" }
        else if (has("Playback") && has("5")) { base = "playback5_icon"; disabled = "playback5_icon_disable" }
        if (base === "")
            return
        iconCheckedSrc = "qrc:/res/" + disabled + ".svg"
        iconCheckedHoverSrc = "qrc:/res/" + disabled + "_hover.svg"
        iconNormalSrc = "qrc:/res/" + base + ".svg"
        iconNormalHoverSrc = "qrc:/res/" + base + "_hover.svg"
    }
    onUniqueIdChanged: if (iconNormalSrc.toString() === "qrc:/res/clear_icon.png") chooseIcons()

    // a click on a checkable button breaks its binding; the values keep the buttons in step
    onChannelEnableChanged: channelIcon.checked = channelEnable
    onStreamValueChanged: volumeSlider.m_streamValue = streamValue
    onMonitorValueChanged: volumeSlider.m_monitorValue = monitorValue
    onLinkCheckedChanged: linkButton.checked = linkChecked
    onStreamMuteCheckedChanged: streamMuteButton.checked = streamMuteChecked
    onChatMuteCheckedChanged: chatMuteButton.checked = chatMuteChecked

    HoverHandler { id: stripHover }

    ImageButton {
        objectName: "stereoIcon"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 5
        visible: root.stereoVisible
        imageSrc: "qrc:/res/stereo_icon.svg"
        tipText: qsTr("Stereo")
    }
    ImageButton {
        id: clearButton
        objectName: "clearButton"
        width: 12
        height: 12
        anchors.top: parent.top
        anchors.topMargin: 4
        anchors.horizontalCenter: parent.horizontalCenter
        visible: stripHover.hovered || containsMouse
        imageSrc: "qrc:/res/clear_icon.png"
        tipText: qsTr("clear")
        onCheckChanged: root.removeClicked()
    }

    Row {
        id: headRow
        y: 16
        height: 32
        x: 12
        spacing: 4
        ImageButton {
            id: channelIcon
            objectName: "channelIcon"
            width: 32
            height: 32
            checkEnable: true
            checked: root.channelEnable
            imageSrc: root.iconCheckedSrc
            hoverImageSrc: root.iconCheckedHoverSrc
            un_imageSrc: root.iconNormalSrc
            un_imageSrcHover: root.iconNormalHoverSrc
            tipText: checked ? qsTr("Unmute") : qsTr("Mute")
            onCheckChanged: function(checkState) { root.channelEnable = checkState }
        }
        CustomTextField {
            id: nameField
            objectName: "nameField"
            anchors.verticalCenter: parent.verticalCenter
            width: 92
            text: root.m_channelName
            onUserEdited: function(name) {
                root.m_channelName = name
                root.nameEdited(name)
            }
        }
    }

    ChannelLevel {
        id: level
        objectName: "channelLevel"
        anchors.top: headRow.bottom
        anchors.topMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        width: 88
        leftVisible: root.leftLevelVisible
        rightVisible: root.rightLevelVisible
        m_leftValue: root.leftValue
        m_rightValue: root.rightValue
    }

    VolumeSlider {
        id: volumeSlider
        objectName: "volumeSlider"
        anchors.top: level.bottom
        anchors.topMargin: 10
        anchors.bottom: linkButton.top
        anchors.bottomMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        sliderHeight: height
        m_isLink: root.linkChecked
        m_streamEnabled: !root.channelEnable
        m_monitorEnabled: !root.channelEnable
        Component.onCompleted: {
            m_streamValue = root.streamValue
            m_monitorValue = root.monitorValue
        }
        onM_streamValueChanged: root.streamValue = m_streamValue
        onM_monitorValueChanged: root.monitorValue = m_monitorValue
    }

    ImageButton {
        id: linkButton
        objectName: "linkButton"
        anchors.bottom: muteRow.top
        anchors.bottomMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: 32
        height: 16
        enabled: !root.channelEnable
        checkEnable: true
        checked: root.linkChecked
        imageSrc: "qrc:/res/link_icon_check.svg"
        hoverImageSrc: "qrc:/res/link_icon_check.svg"
        un_imageSrc: "qrc:/res/link_icon_uncheck.svg"
        un_imageSrcHover: "qrc:/res/link_icon_hover.svg"
        tipText: checked ? qsTr("Unlink") : qsTr("Link")
        onCheckChanged: function(checkState) { root.linkChecked = checkState }
    }

    Row {
        id: muteRow
        anchors.bottom: popupButton.top
        anchors.bottomMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 14
        ImageButton {
            objectName: "streamMuteButton"
            width: 32
            height: 32
            enabled: !root.channelEnable
            checkEnable: true
            checked: root.streamMuteChecked
            id: streamMuteButton
            imageSrc: "qrc:/res/stream_mute.svg"
            hoverImageSrc: "qrc:/res/stream_mute_hover.svg"
            un_imageSrc: "qrc:/res/stream_unmute.svg"
            un_imageSrcHover: "qrc:/res/stream_unmute_hover.svg"
            tipText: checked ? qsTr("Unmute") : qsTr("Mute")
            onCheckChanged: function(checkState) { root.streamMuteChecked = checkState }
        }
        ImageButton {
            objectName: "chatMuteButton"
            width: 32
            height: 32
            enabled: !root.channelEnable
            checkEnable: true
            checked: root.chatMuteChecked
            id: chatMuteButton
            imageSrc: "qrc:/res/chat_mute.svg"
            hoverImageSrc: "qrc:/res/chat_mute_hover.svg"
            un_imageSrc: "qrc:/res/chat_unmute.svg"
            un_imageSrcHover: "qrc:/res/chat_unmute_hover.svg"
            tipText: checked ? qsTr("Unmute") : qsTr("Mute")
            onCheckChanged: function(checkState) { root.chatMuteChecked = checkState }
        }
    }

    Rectangle {
        id: popupButton
        objectName: "popupButton"
        width: 112
        height: 32
        radius: 54
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        anchors.horizontalCenter: parent.horizontalCenter
        enabled: !root.channelEnable
        opacity: enabled ? 1.0 : 0.5
        readonly property bool hovered: popupMouse.containsMouse
        readonly property bool activeHardware: root.popupActive && !root.m_isVirtual
        border.width: 1
        border.color: activeHardware ? Utils.sessionButtonBgColor : (hovered ? Utils.white : Utils.white_16)
        color: hovered ? (activeHardware ? Utils.sessionButtonBgColor_15 : Utils.white_7)
                       : (activeHardware ? Utils.sessionButtonBgColor_7 : "transparent")

        Image {
            anchors.centerIn: parent
            visible: !root.m_isVirtual || root.popupActive
            width: 24
            height: 24
            source: root.m_isVirtual ? (root.popupActive ? root.popup.appIconUrl : "")
                                     : (root.popupActive ? "qrc:/res/vst_icon_enable.svg"
                                                         : "qrc:/res/vst_icon_disable.svg")
        }
        Text {
            anchors.centerIn: parent
            visible: root.m_isVirtual && !root.popupActive
            text: qsTr("No Application")
            color: popupButton.hovered ? Utils.white : Utils.white_70
            font.family: Utils.fontFamily
            font.pixelSize: 12
        }
        MouseArea {
            id: popupMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.togglePopup()
        }
        HoverTooltip {
            text: root.m_isVirtual ? qsTr("应用音频通道设置") : qsTr("VST插件管理")
            showTooltip: popupMouse.containsMouse
        }
    }

    // The popup is built after the window's first frame, between frames; a click before then
    // finishes the build at once (togglePopup). It reads from its manager what it missed meanwhile.
    Loader {
        id: popupLoader
        active: root.uniqueId !== ""
        asynchronous: true
        sourceComponent: root.m_isVirtual ? sessionPopupComponent : vstPopupComponent
    }
    Component {
        id: sessionPopupComponent
        SessionPopup { inputDevice: root.uniqueId }
    }
    Component {
        id: vstPopupComponent
        VstPopup {
            inputDevice: root.uniqueId
            deviceType: typeof audioManager !== "undefined" && audioManager ? audioManager.currentDevice : ""
        }
    }

    onPopupActiveChanged: {
        if (m_isVirtual)
            return
        if (typeof audioManager !== "undefined" && audioManager)
            audioManager.setChannelVstState(uniqueId, popupActive)
        if (typeof widgetContainer !== "undefined" && widgetContainer)
            widgetContainer.setMicMute(uniqueId, popupActive)
    }

    function togglePopup() {
        if (!popupLoader.item)
            popupLoader.asynchronous = false
        var p = popupLoader.item
        if (!p)
            return
        if (p.visible) {
            p.visible = false
            return
        }
        if (m_isVirtual) {
            if (typeof sessionManager !== "undefined" && sessionManager)
                sessionManager.closeAllSessionPopups(uniqueId)
        } else if (typeof vstManager !== "undefined" && vstManager) {
            vstManager.closeAllVstPopups(uniqueId)
        }
        var at = popupButton.mapToGlobal(0, 0)
        p.showWindow(at.x + (popupButton.width - p.width) / 2, at.y - p.height)
    }
}
