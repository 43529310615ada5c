import QtQuick
import Utils 1.0

// An icon and a text in a centred row; the background follows the hover state.
Item {
    id: root
    property url iconSource
    property string buttonText: "text"
    property bool fontBold: true
    property int fontPixelSize: 14
    property color buttonTextColor: "#FFFFFF"
    property int spacing: 8
    property int iconWidth: 24
    property int iconHeight: 24
    property bool iconVisible: true
    property color backgroundColor: "transparent"
    property color hoverBackgroundColor: "transparent"
    property int backgroundRadius: 4
    property int borderWidth: 0
    property color borderColor: "transparent"
    readonly property bool hovered: mouse.containsMouse

    signal clicked()

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Rectangle {
        anchors.fill: parent
        color: root.hovered ? root.hoverBackgroundColor : root.backgroundColor
        radius: root.backgroundRadius
        border.width: root.borderWidth
        border.color: root.borderColor
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: root.spacing
        Image {
            anchors.verticalCenter: parent.verticalCenter
            source: root.iconSource
            visible: root.iconVisible && root.iconSource.toString() !== ""
            width: root.iconWidth
            height: root.iconHeight
            sourceSize: Qt.size(48, 48)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.buttonText
            color: root.buttonTextColor
            font.family: Utils.fontFamily
            font.pixelSize: root.fontPixelSize
            font.bold: root.fontBold
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.enabled
        onClicked: root.clicked()
    }
}
