import QtQuick
import QtTest
import "qrc:/basics"

Item {
    width: 200
    height: 100

    ChannelLevel {
        id: meter
        width: 88
        // the fall-back cadence shortened; the steps are what is tested
        decayInterval: 20
        property var leftSteps: []
        onDisplayedLeftChanged: leftSteps.push(displayedLeft)
    }

    TestCase {
        name: "ChannelLevel"
        when: windowShown

        function init() {
            meter.m_leftValue = 0
            meter.m_rightValue = 0
            tryCompare(meter, "displayedLeft", 0)
            tryCompare(meter, "displayedRight", 0)
            tryVerify(function() { return !findChild(meter, "decayTimer").running })
            meter.leftSteps = []
        }

        function test_defaults() {
            var fresh = createTemporaryObject(Qt.createComponent("qrc:/basics/ChannelLevel.qml"), meter.parent)
            compare(fresh.decayInterval, 100)
            compare(fresh.decayFactor, 0.5)
            compare(fresh.minDelta, 1.0)
        }

        function test_fall_data() {
            return [
                { tag: "100 to 0 halves each tick, then drops to 0 below 0.5", from: 100, to: 0,
                  steps: [100, 50, 25, 12.5, 6.25, 3.125, 1.5625, 0.78125, 0] },
                { tag: "100 to 30 halves once, then stops at the value", from: 100, to: 30,
                  steps: [100, 50, 30] },
                { tag: "a fall within 1 takes the value at once", from: 40, to: 39.5,
                  steps: [40, 39.5] },
            ]
        }
        function test_fall(data) {
            meter.m_leftValue = data.from
            compare(meter.displayedLeft, data.from, "a rise shows at once")
            meter.m_leftValue = data.to
            tryCompare(meter, "displayedLeft", data.to)
            var timer = findChild(meter, "decayTimer")
            tryVerify(function() { return !timer.running }, 1000, "the fall-back timer stops")
            compare(meter.leftSteps, data.steps)
        }

        function test_riseDuringAFallShowsAtOnce() {
            meter.m_leftValue = 100
            meter.m_leftValue = 0
            tryVerify(function() { return meter.displayedLeft < 30 })
            meter.m_leftValue = 80
            compare(meter.displayedLeft, 80)
        }

        function test_barsFallIndependently() {
            meter.m_leftValue = 100
            meter.m_rightValue = 60
            meter.m_rightValue = 60
            meter.m_leftValue = 0
            tryCompare(meter, "displayedLeft", 0)
            compare(meter.displayedRight, 60)
        }
    }
}
