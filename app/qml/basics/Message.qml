import QtQuick
import Utils 1.0

// The window's message toast: shown at the top centre, hidden after hideDelay unless it is
// closed by hand.
Rectangle {
    id: root
    property string text
    property string type: "remind"
    property bool manualCloseMode: false
    property int hideDelay: 2000
    property int maxWidth: 400

    readonly property int iconSize: 24
    readonly property int sideMargin: 24
    readonly property int closeExtra: manualCloseMode ? 32 : 0
    readonly property int shownY: 40

    function open(type, text, manualClose) {
        if (text === null || text === undefined
                || (type !== "success" && type !== "error" && type !== "remind")) {
            console.log("messageTip is null!")
            return false
        }
        root.type = type
        root.text = text
        root.manualCloseMode = manualClose === true
        hideAnimation.stop()
        root.y = shownY
        root.opacity = 1.0
        root.visible = true
        if (root.manualCloseMode)
            hideTimer.stop()
        else
            hideTimer.restart()
        return true
    }

    function closeMessage() {
        hideTimer.stop()
        hideAnimation.stop()
        root.visible = false
    }

    visible: false
    x: parent ? (parent.width - width) / 2 : 0
    y: shownY
    z: 999
    width: Math.min(maxWidth, 2 * sideMargin + iconSize + 8 + label.implicitWidth + closeExtra)
    height: Math.max(48, label.height + 24)
    color: "#1F2028"
    radius: 4
    border.width: 1
    border.color: Utils.white_16

    Image {
        id: icon
        objectName: "toastIcon"
        x: root.sideMargin
        anchors.verticalCenter: parent.verticalCenter
        width: root.iconSize
        height: root.iconSize
        source: root.type === "remind" ? "qrc:/res/remind_icon.svg"
              : root.type === "success" ? "qrc:/res/success_icon.svg"
              : "qrc:/res/error_icon.svg"
    }
    Text {
        id: label
        anchors.left: icon.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, Math.max(80, root.maxWidth - 48 - root.iconSize - 8 - root.closeExtra))
        text: root.text
        color: "#FFFFFF"
        font.family: Utils.fontFamily
        font.pixelSize: 14
        font.bold: true
        wrapMode: Text.Wrap
        horizontalAlignment: lineCount > 1 ? Text.AlignHCenter : Text.AlignLeft
    }
    Image {
        id: closeIcon
        objectName: "closeIcon"
        visible: root.manualCloseMode
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        source: closeMouse.containsMouse || closeMouse.pressed ? "qrc:/res/popup_close_hover.png"
                                                               : "qrc:/res/popup_close.png"
        MouseArea {
            id: closeMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: root.closeMessage()
        }
    }

    Timer {
        id: hideTimer
        interval: root.hideDelay
        onTriggered: hideAnimation.start()
    }
    ParallelAnimation {
        id: hideAnimation
        NumberAnimation { target: root; property: "y"; from: 40; to: 0; duration: 300; easing.type: Easing.InOutQuad }
        NumberAnimation { target: root; property: "opacity"; from: 1.0; to: 0.3; duration: 300; easing.type: Easing.InOutQuad }
        onFinished: root.visible = false
    }
}
