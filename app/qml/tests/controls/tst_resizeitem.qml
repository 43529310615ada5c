import QtQuick
import QtTest
import "qrc:/"

Item {
    id: page
    width: 400
    height: 300

    ResizeItem {
        id: border
        anchors.fill: parent
        enableSize: 6
    }
    SignalSpy { id: timerRuns; signalName: "triggered" }

    TestCase {
        name: "ResizeItem"
        when: windowShown

        property var win: page.Window.window

        function init() {
            win.minimumWidth = 300
            win.minimumHeight = 200
            win.width = 400
            win.height = 300
            win.x = 500
            win.y = 300
            tryCompare(win, "width", 400)
            timerRuns.target = findChild(border, "resizeTimer")
            timerRuns.clear()
        }

        function test_strips() {
            compare(findChild(border, "resizeLeft").width, 6)
            compare(findChild(border, "resizeTopLeft").width, 6)
            compare(findChild(border, "resizeBottom").height, 6)
            compare(findChild(border, "resizeTimer").interval, 7)
        }

        function test_rightEdgeGrowsTheWindowThroughTheTimer() {
            var strip = findChild(border, "resizeRight")
            mousePress(strip, 3, 50)
            mouseMove(strip, 43, 50)
            tryCompare(win, "width", 440)
            verify(timerRuns.count >= 1, "the change went through the timer")
            mouseRelease(strip, 43, 50)
            compare(border.enhanceWidth, 440 - 1250)
        }

        function test_leftEdgePastTheMinimumPinsTheRightEdge() {
            var strip = findChild(border, "resizeLeft")
            var right = win.x + win.width
            mousePress(strip, 3, 50)
            mouseMove(strip, 53, 50)   // narrower by 50
            mouseMove(strip, 253, 50)  // far past the minimum
            mouseRelease(strip, 253, 50)
            tryCompare(win, "width", 300)
            compare(win.x + win.width, right)
        }
    }
}
