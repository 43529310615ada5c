import QtQuick

// The border strips of the frameless window: they set the resize cursors and resize the window
// themselves. Moves during a drag are applied by a short timer so that a burst of them makes
// one change.
Item {
    id: root
    property int enableSize: 10
    // how much wider than its normal width the window is; the output rows grow by half of it
    property real enhanceWidth: 0
    readonly property int applyDelayMs: 7
    property var targetWindow: Window.window

    property point pressPoint
    // the window's geometry at the press, and the one the drag asks for
    property rect pressGeometry
    property rect target

    function startResize(mouse, area) {
        pressPoint = area.mapToGlobal(mouse.x, mouse.y)
        pressGeometry = Qt.rect(targetWindow.x, targetWindow.y, targetWindow.width, targetWindow.height)
        target = pressGeometry
    }

    function resizeBy(area, mouse, dx, dy) {
        var now = area.mapToGlobal(mouse.x, mouse.y)
        var deltaX = dx === 0 ? 0 : now.x - pressPoint.x
        var deltaY = dy === 0 ? 0 : now.y - pressPoint.y
        var w = pressGeometry.width, h = pressGeometry.height
        var x = pressGeometry.x, y = pressGeometry.y
        var next = Qt.rect(target.x, target.y, target.width, target.height)
        if (dx !== 0) {
            var newWidth = dx >= 0 ? w + deltaX : w - deltaX
            if (newWidth < targetWindow.minimumWidth) {
                next.width = targetWindow.minimumWidth
                if (dx < 0)
                    next.x = x + (w - targetWindow.minimumWidth)
            } else {
                next.width = newWidth
                if (dx < 0)
                    next.x = x + deltaX
            }
        }
        if (dy !== 0) {
            var newHeight = dy >= 0 ? h + deltaY : h - deltaY
            if (newHeight < targetWindow.minimumHeight) {
                next.height = targetWindow.minimumHeight
                if (dy < 0)
                    next.y = y + (h - targetWindow.minimumHeight)
            } else {
                next.height = newHeight
                if (dy < 0)
                    next.y = y + deltaY
            }
        }
        target = next
        applyTimer.restart()
    }

    function applyTarget() {
        targetWindow.x = Math.round(target.x)
        targetWindow.y = Math.round(target.y)
        targetWindow.width = Math.round(target.width)
        targetWindow.height = Math.round(target.height)
        enhanceWidth = target.width - 1250
    }

    Timer {
        id: applyTimer
        objectName: "resizeTimer"
        interval: root.applyDelayMs
        onTriggered: root.applyTarget()
    }

    // direction numbers: 1 top left .. 9 bottom right, 5 the centre
    component Strip: MouseArea {
        id: strip
        property int direction: 5
        property int dx: 0
        property int dy: 0
        hoverEnabled: true
        z: 1000
        onEntered: if (direction !== 5 && typeof Resize !== "undefined") Resize.setMyCursor(direction)
        onPressed: function(mouse) { if (direction !== 5) root.startResize(mouse, strip) }
        onPositionChanged: function(mouse) { if (pressed && direction !== 5) root.resizeBy(strip, mouse, dx, dy) }
        onReleased: {
            if (direction === 5)
                return
            applyTimer.stop()
            root.applyTarget()
        }
    }

    Strip { objectName: "resizeCentre"; anchors.fill: parent; z: -1 }
    Strip { objectName: "resizeTopLeft"; direction: 1; dx: -1; dy: -1; x: 0; y: 0; width: root.enableSize; height: root.enableSize }
    Strip { objectName: "resizeTop"; direction: 2; dy: -1; x: root.enableSize; y: 0; width: root.width - 2 * root.enableSize; height: root.enableSize }
    Strip { objectName: "resizeTopRight"; direction: 3; dx: 1; dy: -1; x: root.width - root.enableSize; y: 0; width: root.enableSize; height: root.enableSize }
    Strip { objectName: "resizeLeft"; direction: 4; dx: -1; x: 0; y: root.enableSize; width: root.enableSize; height: root.height - 2 * root.enableSize }
    Strip { objectName: "resizeRight"; direction: 6; dx: 1; x: root.width - root.enableSize; y: root.enableSize; width: root.enableSize; height: root.height - 2 * root.enableSize }
    Strip { objectName: "resizeBottomLeft"; direction: 7; dx: -1; dy: 1; x: 0; y: root.height - root.enableSize; width: root.enableSize; height: root.enableSize }
    Strip { objectName: "resizeBottom"; direction: 8; dy: 1; x: root.enableSize; y: root.height - root.enableSize; width: root.width - 2 * root.enableSize; height: root.enableSize }
    Strip { objectName: "resizeBottomRight"; direction: 9; dx: 1; dy: 1; x: root.width - root.enableSize; y: root.height - root.enableSize; width: root.enableSize; height: root.enableSize }
}
