import QtQuick

// The place of the embedded sound pad widget: reports its rectangle to the widget container
// and forwards drags and drops to the widget. The application makes the widget once the window
// has shown its first frame; its visibility change brings the rectangle over.
Item {
    id: root
    readonly property bool hasContainer: typeof widgetContainer !== "undefined" && widgetContainer !== null

    function reportRect() {
        if (!hasContainer)
            return
        var topLeft = root.mapToItem(null, 0, 0)
        widgetContainer.setSoundPadRect(topLeft.x, topLeft.y, root.width, root.height)
    }

    Connections {
        target: root.hasContainer ? widgetContainer : null
        function onSoundPadVisibleChanged() { root.reportRect() }
    }

    DropArea {
        anchors.fill: parent
        function windowPoint(x, y) { return root.mapToItem(null, x, y) }
        onEntered: function(drag) {
            drag.accept(Qt.CopyAction)
            var p = windowPoint(drag.x, drag.y)
            if (root.hasContainer)
                widgetContainer.forwardDragEnterToSoundPad(p.x, p.y)
        }
        onPositionChanged: function(drag) {
            drag.accept(Qt.CopyAction)
            var p = windowPoint(drag.x, drag.y)
            if (root.hasContainer)
                widgetContainer.forwardDragMoveToSoundPad(p.x, p.y)
        }
        onDropped: function(drop) {
            var p = windowPoint(drop.x, drop.y)
            if (root.hasContainer)
                widgetContainer.forwardDropToSoundPad(drop.hasUrls ? drop.urls : [], p.x, p.y)
            drop.accept(drop.proposedAction)
        }
        onExited: {
            if (root.hasContainer)
                widgetContainer.forwardDragLeaveToSoundPad()
        }
    }
}
