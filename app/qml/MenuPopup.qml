import QtQuick
import QtQuick.Window
import Utils 1.0

// A popup window of the menu bar: frameless, non-modal, its content on a rounded panel.
Window {
    id: root
    default property alias content: column.data
    property int contentWidth: 206

    flags: Qt.Dialog | Qt.FramelessWindowHint
    modality: Qt.NonModal
    color: "transparent"
    width: contentWidth
    height: column.implicitHeight + 16
    visible: false

    onVisibleChanged: if (!visible && typeof Resize !== "undefined") Resize.clearExclusionAreas()
    Component.onDestruction: if (typeof Resize !== "undefined") Resize.clearExclusionAreas()

    Rectangle {
        anchors.fill: parent
        color: Utils.menuBgColor
        radius: 4
        border.width: 1
        border.color: Utils.white_16
        Column {
            id: column
            x: 8
            y: 8
            width: parent.width - 16
        }
    }
}
