import QtQuick
import Utils 1.0

// A text that is sized to itself and clickable anywhere.
Item {
    id: root
    property alias text: label.text
    property alias font: label.font
    property alias color: label.color
    property color backgroundColor: "transparent"
    property int radius: 2
    property alias border: background.border
    property int textHAlignment: Text.AlignHCenter
    property int textVAlignment: Text.AlignVCenter
    property alias textContent: label.text
    property color textColor: "#000000"
    property int fontSize: 15
    property int padding: 0

    signal clicked()

    implicitWidth: label.implicitWidth + 2 * padding
    implicitHeight: label.implicitHeight + 2 * padding
    clip: true

    Rectangle {
        id: background
        anchors.fill: parent
        color: root.backgroundColor
        radius: root.radius
    }
    Text {
        id: label
        anchors.fill: parent
        anchors.margins: root.padding
        color: root.textColor
        font.family: Utils.fontFamily
        font.pixelSize: root.fontSize
        horizontalAlignment: root.textHAlignment
        verticalAlignment: root.textVAlignment
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
