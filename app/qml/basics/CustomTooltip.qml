import QtQuick
import QtQuick.Controls.Basic
import Utils 1.0

ToolTip {
    id: root
    property bool showTooltip: false
    property int maxTextWidth: 320

    delay: 1000
    visible: showTooltip && text !== ""

    contentItem: Text {
        text: root.text
        color: "#FFFFFF"
        font.family: Utils.fontFamily
        font.pixelSize: 12
        wrapMode: Text.WrapAnywhere
        width: Math.min(implicitWidth, root.maxTextWidth)
    }
    background: Rectangle {
        color: "#F7121215"
        radius: 2
        border.width: 1
        border.color: Utils.white_20
    }
}
