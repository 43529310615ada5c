import QtQuick
import Utils 1.0

// The input and output latency of the driver.
Row {
    id: root
    property real inputDelayTime: 0
    property real outputDelayTime: 0
    height: 24

    component Label: Text {
        anchors.verticalCenter: parent.verticalCenter
        font.family: Utils.fontFamily
        font.pixelSize: 12
    }

    Image { width: 16; height: 16; anchors.verticalCenter: parent.verticalCenter }
    Label { text: qsTr("Input:"); color: Utils.white_50; leftPadding: 8; rightPadding: 8 }
    Label { objectName: "inputDelay"; text: "%1ms".arg(root.inputDelayTime); color: "#FFFFFF"; width: 60 }
    Label { text: qsTr("Output:"); color: Utils.white_50; rightPadding: 8 }
    Label { objectName: "outputDelay"; text: "%1ms".arg(root.outputDelayTime); color: "#FFFFFF"; width: 60 }
    Image { source: "qrc:/res/asio_icon.svg"; width: 76; height: 24 }
}
