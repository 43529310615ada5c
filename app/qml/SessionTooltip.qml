import QtQuick
import QtQuick.Window
import Utils 1.0

// A small window under an item that explains something, with a link: shown a while after
// show(), hidden a while after hide() unless the pointer went into it.
Window {
    id: root
    property string mainText
    property string linkText
    property string linkUrl
    property var targetItem: null
    property bool shouldShow: false
    property bool isContains: false

    readonly property int showDelayMs: 500
    readonly property int hideDelayMs: 200
    readonly property int gapBelowItem: 8

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"
    visible: false
    width: content.implicitWidth + 24
    height: content.implicitHeight + 24

    // centred below the item, then visible after the show delay if still wanted
    function show(item) {
        targetItem = item
        if (item) {
            var below = item.mapToGlobal(item.width / 2, item.height + gapBelowItem)
            x = Math.round(below.x - width / 2)
            y = Math.round(below.y)
        }
        shouldShow = true
        hideTimer.stop()
        showTimer.restart()
    }

    function hide() {
        shouldShow = false
        showTimer.stop()
        hideTimer.restart()
    }

    Timer {
        id: showTimer
        interval: root.showDelayMs
        onTriggered: if (root.shouldShow) root.visible = true
    }
    Timer {
        id: hideTimer
        interval: root.hideDelayMs
        onTriggered: if (!root.shouldShow && !root.isContains) root.visible = false
    }

    Rectangle {
        anchors.fill: parent
        color: "#14151B"
        radius: 4
        border.width: 1
        border.color: "#33FFFFFF"
    }

    HoverHandler {
        id: hover
        onHoveredChanged: {
            root.isContains = hovered
            if (hovered)
                hideTimer.stop()
            else
                root.hide()
        }
    }

    Column {
        id: content
        x: 12
        y: 12
        spacing: 4
        Text {
            objectName: "tooltipMainText"
            width: Math.min(implicitWidth, 200)
            text: root.mainText
            color: Utils.white
            font.family: Utils.fontFamily
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
        Text {
            id: link
            objectName: "tooltipLink"
            visible: root.linkText !== ""
            text: root.linkText
            color: "#576EF6"
            font.family: Utils.fontFamily
            font.pixelSize: 12
            font.underline: linkMouse.containsMouse
            MouseArea {
                id: linkMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onContainsMouseChanged: if (containsMouse) root.shouldShow = true
                onClicked: if (root.linkUrl !== "") Qt.openUrlExternally(root.linkUrl)
            }
        }
    }
}
