import QtQuick

// A channel's recording as a strip of level bars, and the time the popup shows beside it,
// both read from the popup's chain model.
Item {
    id: root
    // the popup's VstListModel
    property var listModel: null

    readonly property int verticalMargin: 2
    readonly property int highestBar: 38
    readonly property color barColor: "#cccccc"

    // ms: the recording's length while recording, the playing position while playing,
    // else the recording's length (or the playback's when that is unknown)
    function shownTime() {
        if (!listModel)
            return 0
        if (listModel.isRecording)
            return listModel.recordDuration
        if (listModel.isPlaying)
            return Math.floor(listModel.playProgress * listModel.playDuration)
        return listModel.recordDuration || listModel.playDuration || 0
    }

    function formatTime() {
        var seconds = Math.floor(shownTime() / 1000)
        var minutes = Math.floor(seconds / 60)
        seconds = seconds % 60
        return (minutes < 10 ? "0" : "") + minutes + "'" + (seconds < 10 ? "0" : "") + seconds + "''"
    }

    Canvas {
        id: canvas
        objectName: "waveformCanvas"
        anchors.fill: parent

        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.clearRect(0, 0, width, height)
            ctx.fillStyle = root.barColor
            var available = Math.max(1, height - 2 * root.verticalMargin)
            var centre = root.verticalMargin + available / 2
            var highest = Math.min(root.highestBar, available)
            var values = root.listModel ? root.listModel.waveformData : []
            var n = values ? values.length : 0
            if (n === 0) {
                ctx.fillRect(0, Math.round(centre), width, 1)
                return
            }
            var slot = width / n
            for (var i = 0; i < n; ++i) {
                var bar = root.barGeometry(values[i], i, slot, centre, highest)
                ctx.fillRect(bar.x, bar.y, 1, bar.height)
            }
        }
    }

    // the bar of value i: 1 pixel wide in the middle of its slot, centred on the centre line
    function barGeometry(value, i, slot, centre, highest) {
        var a = Math.min(1, Math.max(0, Math.abs(value)))
        var h = Math.max(1, Math.round(1 + a * (highest - 1)))
        return { x: Math.round(i * slot + (slot - 1) / 2), y: Math.round(centre - h / 2), height: h }
    }

    Connections {
        target: root.listModel
        ignoreUnknownSignals: true
        function onWaveformDataChanged() { canvas.requestPaint() }
    }
    onListModelChanged: canvas.requestPaint()
    onWidthChanged: canvas.requestPaint()
    onHeightChanged: canvas.requestPaint()
    Component.onCompleted: canvas.requestPaint()
}
