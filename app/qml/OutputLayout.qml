import QtQuick
import QtQuick.Layouts
import Utils 1.0
import "basics"

// The two mix outputs with the mix each of the headphone and OTG outputs carries.
Rectangle {
    id: root
    property var outputModel

    color: "#1F2028"
    radius: 4

    // A switch never changes itself: the model's status decides what it shows.
    function switchClicked(isStream, isOtg, clicked, other) {
        if (clicked.checked && other.checked)
            other.checked = false
        if (outputModel)
            outputModel.setOutputChannel(isStream, isOtg, !clicked.checked)
        var wanted = isStream ? 2 : 1
        other.checked = Qt.binding(function() { return root.statusOf(isOtg) === wanted })
    }
    function statusOf(isOtg) {
        if (!outputModel)
            return 0
        return isOtg ? outputModel.otgStatus : outputModel.headphoneStatus
    }

    component OutputBox: Item {
        id: box
        property string caption
        property bool isOtg: false
        readonly property alias streamSwitch: streamSwitch
        readonly property alias chatSwitch: chatSwitch
        width: 176
        height: 113

        Rectangle {
            anchors.fill: parent
            color: "transparent"
            radius: 4
            border.width: 1
            border.color: Utils.white_16
        }
        Rectangle {
            width: 100
            height: 20
            y: -10
            anchors.horizontalCenter: parent.horizontalCenter
            color: "#30313C"
            Text {
                anchors.centerIn: parent
                text: box.caption
                color: Utils.white_70
                font.family: Utils.fontFamily
                font.pixelSize: 14
            }
        }
        Rectangle {
            width: 152
            height: 88
            anchors.centerIn: parent
            anchors.verticalCenterOffset: 4
            color: "#14151B"
            radius: 4
            Column {
                anchors.centerIn: parent
                spacing: 25
                CustomSwitch {
                    id: streamSwitch
                    objectName: box.isOtg ? "otgStreamSwitch" : "headphoneStreamSwitch"
                    checked: root.statusOf(box.isOtg) === 1
                    onClicked: root.switchClicked(true, box.isOtg, streamSwitch, chatSwitch)
                }
                CustomSwitch {
                    id: chatSwitch
                    objectName: box.isOtg ? "otgChatSwitch" : "headphoneChatSwitch"
                    checked: root.statusOf(box.isOtg) === 2
                    onClicked: root.switchClicked(false, box.isOtg, chatSwitch, streamSwitch)
                }
            }
        }
    }

    Rectangle {
        id: panel
        anchors.fill: parent
        anchors.topMargin: 14
        anchors.bottomMargin: 14
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        color: "#30313C"
        radius: 4

        RowLayout {
            anchors.fill: parent
            spacing: 0

            Column {
                Layout.leftMargin: 32
                Layout.alignment: Qt.AlignVCenter
                spacing: 20
                Repeater {
                    model: [
                        { label: qsTr("Stream"), icon: "qrc:/res/stream_icon.svg" },
                        { label: qsTr("Chat"), icon: "qrc:/res/chat_icon.svg" }
                    ]
                    Row {
                        spacing: 8
                        Image {
                            width: 24
                            height: 24
                            source: modelData.icon
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.label
                            color: "#FFFFFF"
                            font.family: Utils.fontFamily
                            font.pixelSize: 16
                            font.bold: true
                        }
                    }
                }
            }
            Column {
                Layout.leftMargin: 12
                Layout.alignment: Qt.AlignVCenter
                spacing: 43
                Repeater {
                    model: 2
                    Rectangle { width: 36; height: 1; color: Utils.white_16 }
                }
            }
            OutputBox {
                id: headphoneBox
                objectName: "headphoneBox"
                caption: qsTr("Headphones")
                Layout.alignment: Qt.AlignVCenter
            }
            OutputBox {
                id: otgBox
                objectName: "otgBox"
                caption: qsTr("OTG")
                isOtg: true
                Layout.leftMargin: 12
                Layout.alignment: Qt.AlignVCenter
            }
            Column {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 32
                Layout.alignment: Qt.AlignVCenter
                spacing: 12
                OutputView {
                    objectName: "streamOutput"
                    width: parent.width
                    outputModel: root.outputModel
                    channelName: "Stream Input"
                }
                OutputView {
                    objectName: "chatOutput"
                    width: parent.width
                    outputModel: root.outputModel
                    channelName: "Chat Input"
                }
            }
        }
    }
}
