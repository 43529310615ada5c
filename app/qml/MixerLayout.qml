import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kavro.Models 1.0
import Utils 1.0

// The mixer page: hardware and virtual strips, the sound pad's place and the outputs.
ColumnLayout {
    id: root
    readonly property bool soundPadShown: typeof widgetContainer !== "undefined" && widgetContainer
                                          ? widgetContainer.soundPadVisible : true
    readonly property alias hardwareLayout: hardwareLayout
    readonly property alias virtualLayout: virtualLayout
    readonly property alias outputLayout: outputLayout

    spacing: 0

    RowLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        spacing: 0

        Flickable {
            id: stripArea
            objectName: "stripArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: strips.implicitWidth
            contentHeight: height

            RowLayout {
                id: strips
                height: stripArea.height - 18
                spacing: 8
                ChannelLayout {
                    id: hardwareLayout
                    objectName: "hardwareLayout"
                    Layout.fillHeight: true
                    Layout.leftMargin: 8
                    channelModel: HardwareModel
                    chanelTitle: qsTr("Hardware Input Channels")
                    isHardware: true
                }
                ChannelLayout {
                    id: virtualLayout
                    objectName: "virtualLayout"
                    Layout.fillHeight: true
                    Layout.leftMargin: hardwareLayout.visible ? 0 : 8
                    channelModel: VirtualModel
                    chanelTitle: qsTr("Virtual Channels")
                }
            }

            ScrollBar.horizontal: ScrollBar {
                objectName: "stripScrollBar"
                policy: stripArea.contentWidth > stripArea.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                leftPadding: 8
                bottomPadding: 2
                contentItem: Rectangle {
                    implicitHeight: 10
                    radius: 4
                    color: "#40414C"
                }
                background: Item {}
            }
        }

        Rectangle {
            id: soundPadArea
            objectName: "soundPadArea"
            Layout.preferredWidth: 384
            Layout.fillHeight: true
            Layout.bottomMargin: 18
            z: 1
            visible: root.soundPadShown
            color: "#292A33"
            onXChanged: soundPad.reportRect()
            onYChanged: soundPad.reportRect()
            onWidthChanged: soundPad.reportRect()
            onHeightChanged: soundPad.reportRect()

            SoundPadLayout {
                id: soundPad
                anchors.fill: parent
                anchors.margins: 16
            }
        }
    }

    OutputLayout {
        id: outputLayout
        objectName: "outputLayout"
        Layout.fillWidth: true
        Layout.preferredHeight: 176
        outputModel: OutputModel
    }
}
