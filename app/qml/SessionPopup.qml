import QtQuick
import QtQuick.Window
import Utils 1.0

// The application routing popup of one virtual channel.
Window {
    id: root
    property string inputDevice
    property string appIconUrl: ""
    property bool isActive: appIconUrl !== ""

    width: 300
    height: 240
    visible: false
    color: "transparent"
    flags: Qt.Tool | Qt.FramelessWindowHint

    // shows the popup at a screen position, kept inside the screen's available area
    function showWindow(x, y) {
        var left = screen ? screen.virtualX : 0
        var top = screen ? screen.virtualY : 0
        var right = left + (screen ? screen.desktopAvailableWidth : x + width)
        var bottom = top + (screen ? screen.desktopAvailableHeight : y + height)
        root.x = Math.max(left, Math.min(x, right - width))
        root.y = Math.max(top, Math.min(y, bottom - height))
        root.show()
        root.raise()
    }

    Connections {
        target: typeof sessionManager !== "undefined" ? sessionManager : null
        ignoreUnknownSignals: true
        function onCloseAllSessionPopupsRequested(channelName) {
            if (channelName === "" || channelName !== root.inputDevice)
                root.visible = false
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Utils.menuBgColor
        radius: 4
        border.width: 1
        border.color: Utils.white_16
        Text {
            anchors.centerIn: parent
            text: root.inputDevice
            color: Utils.white_70
            font.family: Utils.fontFamily
            font.pixelSize: 14
        }
    }
}
