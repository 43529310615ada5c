import QtQuick
import QtTest
import "qrc:/basics"

Item {
    id: page
    width: 300
    height: 200

    CustomSwitch { id: toggle; x: 10; y: 10 }
    ImageButton {
        id: button
        x: 10; y: 60
        imageSrc: "qrc:/res/stream_mute.svg"
        hoverImageSrc: "qrc:/res/stream_mute_hover.svg"
        un_imageSrc: "qrc:/res/stream_unmute.svg"
        un_imageSrcHover: "qrc:/res/stream_unmute_hover.svg"
    }
    SignalSpy { id: switchClicks; target: toggle; signalName: "clicked" }
    SignalSpy { id: switchChanges; target: toggle; signalName: "checkChanged" }
    SignalSpy { id: buttonChecks; target: button; signalName: "checkChanged" }

    TestCase {
        name: "Buttons"
        when: windowShown

        function init() {
            toggle.checked = false
            button.checked = true
            button.checkEnable = false
            button.enabled = true
            button.tipText = ""
            switchClicks.clear()
            switchChanges.clear()
            buttonChecks.clear()
        }

        function test_switchDoesNotChangeItselfWhenClicked() {
            mouseClick(findChild(toggle, "switchTrack"))
            compare(switchClicks.count, 1)
            compare(toggle.checked, false)
            compare(switchChanges.count, 0)
            toggle.checked = true
            compare(switchChanges.count, 1)
            compare(switchChanges.signalArguments[0][0], true)
        }

        function test_imageButtonClick_data() {
            return [
                { tag: "not checkable: stays checked, reports true", checkEnable: false, checked: [true, true] },
                { tag: "checkable: toggles and reports the new state", checkEnable: true, checked: [false, true] },
            ]
        }
        function test_imageButtonClick(data) {
            button.checkEnable = data.checkEnable
            for (var i = 0; i < data.checked.length; ++i) {
                mouseClick(button)
                compare(button.checked, data.checked[i])
                compare(buttonChecks.count, i + 1)
                compare(buttonChecks.signalArguments[i][0], data.checked[i])
            }
        }

        function test_imageButtonPicture_data() {
            return [
                { tag: "checked, away", enabled: true, checked: true, hover: false, picture: "stream_mute.svg" },
                { tag: "checked, under the mouse", enabled: true, checked: true, hover: true, picture: "stream_mute_hover.svg" },
                { tag: "unchecked, away", enabled: true, checked: false, hover: false, picture: "stream_unmute.svg" },
                { tag: "unchecked, under the mouse", enabled: true, checked: false, hover: true, picture: "stream_unmute_hover.svg" },
                { tag: "disabled, unchecked", enabled: false, checked: false, hover: true, picture: "stream_unmute.svg" },
                { tag: "disabled, checked", enabled: false, checked: true, hover: true, picture: "stream_mute.svg" },
            ]
        }
        function test_imageButtonPicture(data) {
            // over the button, then away from every control
            mouseMove(button, 5, 5)
            mouseMove(page, 290, 190)
            button.enabled = data.enabled
            button.checked = data.checked
            if (data.hover)
                mouseMove(button, 5, 5)
            tryVerify(function() { return String(button.source).endsWith(data.picture) }, 1000, String(button.source))
        }

        // The tooltip is built on the first hover with a text, and shows after its delay.
        function test_imageButtonTooltip() {
            var loader = findChild(button, "tooltip")
            verify(loader)
            mouseMove(page, 290, 190)
            mouseMove(button, 5, 5)
            compare(loader.item, null, "a hover without a text builds no tooltip")
            mouseMove(page, 290, 190)
            button.tipText = "Mute"
            mouseMove(button, 5, 5)
            verify(loader.item)
            compare(loader.item.parent, button)
            verify(!loader.item.visible)
            tryCompare(loader.item, "visible", true, 3000)
            compare(loader.item.text, "Mute")
            verify(loader.item.y < 0, "above the button")
            mouseMove(page, 290, 190)
            tryCompare(loader.item, "visible", false, 3000)
            // the second hover takes the same tooltip
            var tooltip = loader.item
            mouseMove(button, 5, 5)
            tryCompare(tooltip, "visible", true, 3000)
            compare(loader.item, tooltip)
            mouseMove(page, 290, 190)
            tryCompare(tooltip, "visible", false, 3000)
        }
    }
}
