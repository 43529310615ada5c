import QtQuick
import QtQuick.Controls.Basic
import Utils 1.0

// A vertical 0..100 fader that jumps to the pointer on a press and shows its value in a bubble
// beside the handle while pressed or hovered.
Slider {
    id: root
    property int bgWidth: 4
    property int bgHeight: 200
    property int handleSize: 24
    property bool isEnabled: true
    property bool inverted: true
    property string valueIndicatorPosition: "left"

    signal mousePressed()
    signal mouseReleased()

    orientation: Qt.Vertical
    from: 0
    to: 100
    stepSize: 1
    width: 24
    implicitWidth: 24
    implicitHeight: bgHeight
    padding: 0
    topPadding: 4
    bottomPadding: 4
    // the value grows upwards unless inverted is cleared
    readonly property real shownPosition: inverted ? position : 1 - position

    background: Rectangle {
        x: (root.width - width) / 2
        y: 0
        width: root.bgWidth
        height: root.height
        radius: 2
        color: "#14151B"
        Rectangle {
            width: parent.width
            radius: 2
            color: Utils.white_30
            height: root.inverted ? root.position * root.availableHeight + root.bottomPadding
                                  : (1 - root.position) * root.availableHeight + root.bottomPadding
            y: root.inverted ? parent.height - height : 0
        }
    }
    handle: Rectangle {
        id: handleRect
        x: (root.width - width) / 2
        y: root.topPadding + (root.inverted ? (1 - root.position) : root.position) * root.availableHeight - height / 2
        width: root.handleSize
        height: 8
        radius: 2
        color: !root.isEnabled ? "#75767E" : (root.hovered || dragArea.containsMouse ? "#FFFFFF" : "#E1E2E6")

        Item {
            objectName: "valueBubble"
            visible: (dragArea.pressed || dragArea.containsMouse) && root.enabled && root.isEnabled
            width: 37
            height: 22
            anchors.verticalCenter: parent.verticalCenter
            x: root.valueIndicatorPosition === "left" ? -(root.width - parent.width) / 2 - 3 - width
                                                      : parent.width + (root.width - parent.width) / 2 + 3
            Image {
                anchors.fill: parent
                source: root.valueIndicatorPosition === "left" ? "qrc:/res/left_cursor.png"
                                                               : "qrc:/res/right_cursor.svg"
            }
            Text {
                anchors.centerIn: parent
                text: Math.round(root.value)
                color: "#FFFFFF"
                font.family: Utils.fontFamily
                font.pixelSize: 12
            }
        }
    }

    function valueAt(y) {
        var pos = (y - root.topPadding) / root.availableHeight
        if (root.inverted)
            pos = 1 - pos
        pos = Math.max(0, Math.min(1, pos))
        return root.from + pos * (root.to - root.from)
    }

    MouseArea {
        id: dragArea
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        onPressed: function(mouse) {
            root.value = root.valueAt(mouse.y)
            root.mousePressed()
        }
        onPositionChanged: function(mouse) {
            if (pressed)
                root.value = root.valueAt(mouse.y)
        }
        onReleased: root.mouseReleased()
        onCanceled: root.mouseReleased()
    }
}
