import QtQuick
import QtQuick.Controls.Basic
import Utils 1.0

// A button with an image and a text side by side or stacked, and a tool tip while hovered.
Button {
    id: root
    property url imageSrc
    property url hoverimageSrc
    property color backColor: "transparent"
    property color backHoverColor: "transparent"
    property int radius: 0
    property int buttonLeftPadding: 8
    property int buttonRightPadding: 8
    property int borderWidth: 0
    property color borderColor: "#FFFFFF"
    property int buttonTextSize: 14
    property string buttonText
    property color buttonTextColor: "#FFFFFF"
    property string tipText
    property bool imageVisible: true
    property int imageWidth: 16
    property int imageHeight: 16
    property int horizontalAlignment: Qt.AlignHCenter
    property int verticalAlignment: Qt.AlignVCenter
    property string imagePosition: "left"
    property int imageSpacing: 5
    property int imageMargin: 5
    property bool imageOnly: false
    property bool textOnly: false

    readonly property url shownImage: hovered && hoverimageSrc.toString() !== "" ? hoverimageSrc : imageSrc
    readonly property bool stacked: imagePosition === "top" || imagePosition === "bottom"

    leftPadding: buttonLeftPadding
    rightPadding: buttonRightPadding
    hoverEnabled: true

    background: Rectangle {
        color: root.hovered ? root.backHoverColor : root.backColor
        radius: root.radius
        border.width: root.borderWidth
        border.color: root.borderColor
    }

    contentItem: Item {
        implicitWidth: root.imageOnly ? root.imageWidth
                                      : (root.stacked ? column.implicitWidth : row.implicitWidth)
        implicitHeight: root.imageOnly ? root.imageHeight
                                       : (root.stacked ? column.implicitHeight : row.implicitHeight)

        Image {
            anchors.centerIn: parent
            visible: root.imageOnly
            source: root.shownImage
            width: root.imageWidth
            height: root.imageHeight
        }
        Row {
            id: row
            visible: !root.imageOnly && !root.stacked
            anchors.verticalCenter: parent.verticalCenter
            x: root.horizontalAlignment === Qt.AlignLeft ? 0
               : root.horizontalAlignment === Qt.AlignRight ? parent.width - width
               : (parent.width - width) / 2
            spacing: root.imageSpacing
            layoutDirection: root.imagePosition === "right" ? Qt.RightToLeft : Qt.LeftToRight
            Image {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.imageVisible && !root.textOnly && root.shownImage.toString() !== ""
                source: root.shownImage
                width: root.imageWidth
                height: root.imageHeight
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.buttonText
                visible: text !== ""
                color: root.buttonTextColor
                font.family: Utils.fontFamily
                font.pixelSize: root.buttonTextSize
                font.weight: Font.Normal
            }
        }
        Column {
            id: column
            visible: !root.imageOnly && root.stacked
            anchors.centerIn: parent
            spacing: root.imageSpacing
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.imagePosition === "top" && root.imageVisible && !root.textOnly
                source: root.shownImage
                width: root.imageWidth
                height: root.imageHeight
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.buttonText
                visible: text !== ""
                color: root.buttonTextColor
                font.family: Utils.fontFamily
                font.pixelSize: root.buttonTextSize
                font.weight: Font.Normal
            }
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.imagePosition === "bottom" && root.imageVisible && !root.textOnly
                source: root.shownImage
                width: root.imageWidth
                height: root.imageHeight
            }
        }
    }

    HoverTooltip {
        text: root.tipText
        showTooltip: root.hovered
    }
}
