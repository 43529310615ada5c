import QtQuick
import Utils 1.0

// An on/off switch with its label. A click only reports itself: whoever uses the switch
// decides whether `checked` changes.
Row {
    id: root
    property string text
    property bool textVisible: true
    property bool checked: false

    signal checkChanged(bool checkState)
    signal clicked()

    spacing: 8
    onCheckedChanged: checkChanged(checked)

    Rectangle {
        id: track
        objectName: "switchTrack"
        width: 32
        height: 18
        radius: 22
        anchors.verticalCenter: parent.verticalCenter
        color: root.checked ? "#576EF6" : Utils.white_16

        Rectangle {
            width: 12
            height: 12
            radius: 6
            anchors.verticalCenter: parent.verticalCenter
            x: root.checked ? track.width - width - 2 : 2
            color: root.checked ? "#FFFFFF" : "#0D0E12"
            Behavior on x {
                NumberAnimation { duration: 150; easing.type: Easing.InOutQuad }
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.clicked()
        }
    }
    Text {
        width: 22
        anchors.verticalCenter: parent.verticalCenter
        visible: root.textVisible
        text: root.checked ? qsTr("On") : qsTr("Off")
        color: root.checked ? "#FFFFFF" : Utils.white_50
        font.family: Utils.fontFamily
        font.pixelSize: 14
    }
}
