import QtQuick
import QtQuick.Window
import Utils 1.0

// The application's version window.
Window {
    id: root
    property var appVersionManager

    width: 320
    height: 160
    flags: Qt.Dialog
    color: Utils.menuBgColor
    title: "Velmorix 2"

    Text {
        anchors.centerIn: parent
        text: "VELMORIX V" + (root.appVersionManager ? root.appVersionManager.currentVersion : "1.0.0")
        color: "#FFFFFF"
        font.family: Utils.fontFamily
        font.pixelSize: 14
    }
}
