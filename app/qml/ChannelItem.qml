import QtQuick
import Utils 1.0
import "basics"

// Every channel of a model with a check box for its visibility (hidden ones included).
ListView {
    id: root
    property var channelModel

    model: channelModel
    width: 190
    height: 36 * count
    interactive: false
    clip: true

    function iconOf(name) {
        if (name.indexOf("OTG") >= 0) return "qrc:/res/otg_icon.png"
        if (name.indexOf("In") >= 0) return "qrc:/res/in_icon.png"
        if (name.indexOf("Playback 1") >= 0) return "qrc:/res/game_icon.png"
        if (name.indexOf("Playback 3") >= 0) return "qrc:/res/chat_icon.png"
        if (name.indexOf("Playback 5") >= 0) return "qrc:/res/music_icon.png"
        return "qrc:/res/soundpad_icon.png"
    }

    delegate: Rectangle {
        id: row
        required property string channelName
        required property string leftAliasName
        required property bool isVisible
        width: ListView.view.width
        height: 36
        radius: 4
        color: mouse.pressed || mouse.containsMouse ? Utils.white_12 : "transparent"

        Image {
            id: icon
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            source: root.iconOf(row.channelName)
        }
        Text {
            id: label
            anchors.left: icon.right
            anchors.leftMargin: 8
            anchors.right: box.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: row.leftAliasName
            color: "#FFFFFF"
            font.family: Utils.fontFamily
            font.pixelSize: 14
            elide: Text.ElideRight
        }
        Image {
            id: box
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            source: row.isVisible ? (mouse.containsMouse ? "qrc:/res/checkbox_check_hover.png" : "qrc:/res/checkbox_check.png")
                                  : (mouse.containsMouse ? "qrc:/res/checkbox_uncheck_hover.png" : "qrc:/res/checkbox_uncheck.png")
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: root.channelModel.updateVisibleState(row.channelName, !row.isVisible)
        }
        CustomTooltip {
            text: label.text
            showTooltip: label.truncated && mouse.containsMouse
        }
    }
}
