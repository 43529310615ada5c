import QtQuick
import QtTest
import "qrc:/"

Item {
    width: 300
    height: 260

    VolumeSlider {
        id: pair
        y: 10
        // 200 px of travel: one pixel is half a percent
        sliderHeight: 208
    }

    TestCase {
        name: "VolumeSlider"
        when: windowShown

        // the pointer's y on a fader for a value
        function yOf(value) { return 4 + (100 - value) * 2 }

        function init() {
            pair.m_isLink = false
            pair.m_streamValue = 80
            pair.m_monitorValue = 50
        }

        function drag(slider, from, steps) {
            mousePress(slider, 12, yOf(from))
            var seen = []
            for (var i = 0; i < steps.length; ++i) {
                mouseMove(slider, 12, yOf(steps[i]))
                seen.push([pair.m_streamValue, pair.m_monitorValue])
            }
            mouseRelease(slider, 12, yOf(steps[steps.length - 1]))
            return seen
        }

        function test_linkedDrag_data() {
            return [
                { tag: "linked: Stream down 60 clamps Chat at 0, back up 30 gives 20", link: true, stream: true,
                  steps: [20, 50], expected: [[20, 0], [50, 20]] },
                { tag: "linked: Stream to 60 moves Chat to 30", link: true, stream: true,
                  steps: [60], expected: [[60, 30]] },
                { tag: "linked: Chat up 40 moves Stream to 100 and no further", link: true, stream: false,
                  steps: [90], expected: [[100, 90]] },
                { tag: "unlinked: the other fader stays", link: false, stream: true,
                  steps: [20], expected: [[20, 50]] },
            ]
        }
        function test_linkedDrag(data) {
            pair.m_isLink = data.link
            var slider = data.stream ? pair.streamSlider : pair.monitorSlider
            var seen = drag(slider, data.stream ? 80 : 50, data.steps)
            for (var i = 0; i < data.expected.length; ++i) {
                fuzzyCompare(seen[i][0], data.expected[i][0], 0.01, "Stream after step " + i)
                fuzzyCompare(seen[i][1], data.expected[i][1], 0.01, "Chat after step " + i)
            }
        }

        function test_pressJumpsToThePointerAndMarksTheDrag() {
            mousePress(pair.streamSlider, 12, yOf(30))
            fuzzyCompare(pair.m_streamValue, 30, 0.01)
            verify(pair.m_dragging)
            mouseRelease(pair.streamSlider, 12, yOf(30))
            verify(!pair.m_dragging)
        }

        function test_valuesFromOutsideMoveTheFaders() {
            pair.m_streamValue = 25
            pair.m_monitorValue = 75
            fuzzyCompare(pair.streamSlider.value, 25, 0.01)
            fuzzyCompare(pair.monitorSlider.value, 75, 0.01)
            // also after a press has set the fader's value itself
            mouseClick(pair.streamSlider, 12, yOf(40))
            pair.m_streamValue = 10
            fuzzyCompare(pair.streamSlider.value, 10, 0.01)
        }

        function test_aSetValueOutsideADragDoesNotMoveTheLinkedFader() {
            pair.m_isLink = true
            pair.m_streamValue = 10
            fuzzyCompare(pair.m_monitorValue, 50, 0.01)
        }
    }
}
