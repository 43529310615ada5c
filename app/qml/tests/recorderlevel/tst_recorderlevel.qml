import QtQuick
import QtTest
import "qrc:/"

// The recorder bar's time and level strip over a chain model's recorder values.
Rectangle {
    width: 300
    height: 100
    color: "black"

    // the recorder values a chain model carries
    QtObject {
        id: model
        property bool isRecording: false
        property bool isPlaying: false
        property int recordDuration: 0
        property int playDuration: 0
        property real playProgress: 0
        property var waveformData: []
    }

    RecorderLevel { id: level; width: 120; height: 44; listModel: model }
    RecorderLevel { id: unbound; y: 50; width: 10; height: 10 }

    TestCase {
        name: "RecorderLevel"
        when: windowShown

        readonly property color grey: "#cccccc"

        function init() {
            model.isRecording = false
            model.isPlaying = false
            model.recordDuration = 0
            model.playDuration = 0
            model.playProgress = 0
            model.waveformData = []
            level.width = 120
            level.height = 44
        }

        function isGrey(image, x, y) { return Qt.colorEqual(image.pixel(x, y), grey) }

        // the strip once it shows what the check expects
        function grabWhen(check) {
            var image
            tryVerify(function() { image = grabImage(level); return check(image) }, 5000, "the strip is redrawn")
            return image
        }

        function test_shownTime_data() {
            return [
                { tag: "recording: the recording's length", recording: true, playing: true, record: 3400, play: 9000,
                  progress: 0.5, time: 3400, text: "00'03''" },
                { tag: "playing: progress times the playback's length", recording: false, playing: true, record: 3400,
                  play: 9000, progress: 0.5, time: 4500, text: "00'04''" },
                { tag: "playing rounds down", recording: false, playing: true, record: 0, play: 999, progress: 0.999,
                  time: 998, text: "00'00''" },
                { tag: "idle: the recording's length", recording: false, playing: false, record: 65000, play: 9000,
                  progress: 0.5, time: 65000, text: "01'05''" },
                { tag: "idle without a recording's length: the playback's", recording: false, playing: false, record: 0,
                  play: 10000, progress: 0, time: 10000, text: "00'10''" },
                { tag: "nothing known", recording: false, playing: false, record: 0, play: 0, progress: 0, time: 0,
                  text: "00'00''" },
                { tag: "minutes are not limited", recording: true, playing: false, record: 6000000, play: 0, progress: 0,
                  time: 6000000, text: "100'00''" },
            ]
        }
        function test_shownTime(data) {
            model.isRecording = data.recording
            model.isPlaying = data.playing
            model.recordDuration = data.record
            model.playDuration = data.play
            model.playProgress = data.progress
            compare(level.shownTime(), data.time)
            compare(level.formatTime(), data.text)
        }

        function test_withoutAModel() {
            compare(unbound.shownTime(), 0)
            compare(unbound.formatTime(), "00'00''")
        }

        function test_timeTextFollowsTheModel() {
            var text = createTemporaryQmlObject("import QtQuick; Text { property var source: null; text: source ? source.formatTime() : \"\" }",
                                                level)
            text.source = level
            compare(text.text, "00'00''")
            model.isRecording = true
            model.recordDuration = 3000
            compare(text.text, "00'03''")
        }

        function test_flatLineWithoutValues() {
            // 44 high: margins of 2, a centre line at 2 + 40 / 2
            var image = grabWhen(function(img) { return isGrey(img, 0, 22) })
            verify(isGrey(image, 60, 22))
            verify(isGrey(image, 119, 22))
            verify(!isGrey(image, 60, 21))
            verify(!isGrey(image, 60, 23))
        }

        function test_bars_data() {
            // slots of 120 / 5 = 24: bars at round(i * 24 + 11.5)
            return [
                { tag: "44 high: bars up to 38", height: 44, values: [0, 0.5, 1, -1, 2],
                  bars: [ { x: 12, top: 22, height: 1 }, { x: 36, top: 12, height: 20 }, { x: 60, top: 3, height: 38 },
                          { x: 84, top: 3, height: 38 }, { x: 108, top: 3, height: 38 } ] },
                { tag: "20 high: bars up to the 16 between the margins", height: 20, values: [0, 0.5, 1, -1, 2],
                  bars: [ { x: 12, top: 10, height: 1 }, { x: 36, top: 6, height: 9 }, { x: 60, top: 2, height: 16 },
                          { x: 84, top: 2, height: 16 }, { x: 108, top: 2, height: 16 } ] },
            ]
        }
        function test_bars(data) {
            level.height = data.height
            model.waveformData = data.values
            var last = data.bars[data.bars.length - 1]
            var image = grabWhen(function(img) {
                return isGrey(img, last.x, last.top) && !isGrey(img, 0, Math.round(2 + (data.height - 4) / 2))
            })
            for (var i = 0; i < data.bars.length; ++i) {
                var bar = data.bars[i]
                var where = " (bar " + i + ")"
                verify(isGrey(image, bar.x, bar.top), "top" + where)
                verify(isGrey(image, bar.x, bar.top + bar.height - 1), "bottom" + where)
                verify(!isGrey(image, bar.x, bar.top - 1), "above" + where)
                verify(!isGrey(image, bar.x, bar.top + bar.height), "below" + where)
                verify(!isGrey(image, bar.x - 1, bar.top + bar.height - 1), "one pixel wide, left" + where)
                verify(!isGrey(image, bar.x + 1, bar.top + bar.height - 1), "one pixel wide, right" + where)
            }
        }

        function test_redrawnOnNewValuesAndSize() {
            model.waveformData = [1]
            // one slot of 120: a bar at round(59.5)
            grabWhen(function(img) { return isGrey(img, 60, 3) && !isGrey(img, 0, 22) })
            model.waveformData = []
            grabWhen(function(img) { return isGrey(img, 0, 22) && !isGrey(img, 60, 3) })
            level.width = 60
            model.waveformData = [0.5, 0.5]
            // slots of 30: bars at round(14.5) and round(44.5)
            grabWhen(function(img) { return isGrey(img, 15, 12) && isGrey(img, 45, 12) })
        }
    }
}
