import QtQuick
import QtQuick.Controls.Basic
import Utils 1.0

Slider {
    id: root
    property int sliderWidth: 200
    property int sliderHeight: 4
    property bool isEnabled: true

    from: 0
    to: 100
    stepSize: 1
    implicitWidth: sliderWidth
    implicitHeight: 24

    background: Rectangle {
        x: root.leftPadding
        y: root.topPadding + (root.availableHeight - height) / 2
        width: root.availableWidth
        height: root.sliderHeight
        radius: 2
        color: "#14151B"
        Rectangle {
            width: root.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Utils.white_30
        }
    }
    handle: Rectangle {
        x: root.leftPadding + root.visualPosition * (root.availableWidth - width)
        y: root.topPadding + (root.availableHeight - height) / 2
        width: 8
        height: 24
        radius: 2
        color: !root.isEnabled ? "#75767E" : (root.hovered ? "#FFFFFF" : "#E1E2E6")
    }
}
