import QtQuick
import Utils 1.0

// A stereo peak meter: rises at once, falls back step by step.
Column {
    id: root
    property bool leftVisible: true
    property bool rightVisible: true
    property real levelWidth: width
    property int levelHeight: 4
    property real m_leftValue: 0
    property real m_rightValue: 0
    property real decayFactor: 0.5
    property real minDelta: 1.0
    property int decayInterval: 100

    // what the bars show
    property real displayedLeft: 0
    property real displayedRight: 0

    spacing: 2

    onM_leftValueChanged: take(true)
    onM_rightValueChanged: take(false)

    function take(isLeft) {
        var value = isLeft ? m_leftValue : m_rightValue
        var shown = isLeft ? displayedLeft : displayedRight
        if (value > shown) {
            if (isLeft)
                displayedLeft = value
            else
                displayedRight = value
        } else if (!decayTimer.running) {
            decayTimer.start()
        }
    }

    // one falling step of a bar; returns the new displayed value
    function fall(shown, value) {
        if (shown - value > minDelta)
            return Math.max(value, shown * decayFactor)
        if (value === 0 && shown > 0) {
            var half = shown * 0.5
            return half < 0.5 ? 0 : half
        }
        return value
    }

    Timer {
        id: decayTimer
        objectName: "decayTimer"
        interval: root.decayInterval
        repeat: true
        onTriggered: {
            var left = root.fall(root.displayedLeft, root.m_leftValue)
            var right = root.fall(root.displayedRight, root.m_rightValue)
            var stillFalling = (left < root.displayedLeft && left > 0) || (right < root.displayedRight && right > 0)
            root.displayedLeft = left
            root.displayedRight = right
            if (!stillFalling)
                stop()
        }
    }

    component Bar: Rectangle {
        property real shown: 0
        width: root.levelWidth
        height: root.levelHeight
        radius: height / 2
        color: Utils.handleBorderColor
        clip: true
        Item {
            width: Math.max(0, Math.min(100, parent.shown)) / 100 * parent.width
            height: parent.height
            clip: true
            Rectangle {
                width: root.levelWidth
                height: root.levelHeight
                radius: height / 2
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: "#0FC0B3" }
                    GradientStop { position: 0.6; color: "#0FC0B3" }
                    GradientStop { position: 0.7; color: "#FFAC6A" }
                    GradientStop { position: 0.85; color: "#FFAC6A" }
                    GradientStop { position: 0.95; color: "#F84A4B" }
                    GradientStop { position: 1.0; color: "#F84A4B" }
                }
            }
        }
    }

    Bar { objectName: "leftBar"; visible: root.leftVisible; shown: root.displayedLeft }
    Bar { objectName: "rightBar"; visible: root.rightVisible; shown: root.displayedRight }
}
