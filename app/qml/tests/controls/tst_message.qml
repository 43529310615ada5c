import QtQuick
import QtTest
import "qrc:/basics"

Item {
    width: 800
    height: 300

    Message { id: toast; hideDelay: 50 }

    TestCase {
        name: "Message"
        when: windowShown

        function init() { toast.closeMessage() }

        function test_open_data() {
            return [
                { tag: "success", type: "success", text: "Saved", accepted: true, icon: "success_icon.svg" },
                { tag: "error", type: "error", text: "Failed", accepted: true, icon: "error_icon.svg" },
                { tag: "remind", type: "remind", text: "Note", accepted: true, icon: "remind_icon.svg" },
                { tag: "an unknown type is refused", type: "warning", text: "x", accepted: false },
                { tag: "the half-defined warning name is refused", type: "waring_icon", text: "x", accepted: false },
                { tag: "a null text is refused", type: "success", text: null, accepted: false },
            ]
        }
        function test_open(data) {
            toast.open("remind", "before", true)
            var accepted = toast.open(data.type, data.text, true)
            compare(accepted, data.accepted)
            verify(toast.visible)
            if (data.accepted) {
                compare(toast.type, data.type)
                compare(toast.text, data.text)
                verify(String(findChild(toast, "toastIcon").source).endsWith(data.icon))
            } else {
                compare(toast.type, "remind", "a refused call leaves the toast as it was")
                compare(toast.text, "before")
            }
        }

        function test_hidesAfterTheDelay() {
            verify(toast.open("success", "Saved"))
            compare(toast.y, 40)
            compare(toast.opacity, 1.0)
            verify(!findChild(toast, "closeIcon").visible)
            tryVerify(function() { return !toast.visible }, 2000)
        }

        function test_manualModeStaysUntilClosed() {
            verify(toast.open("error", "Failed", true))
            var close = findChild(toast, "closeIcon")
            verify(close.visible)
            wait(200)
            verify(toast.visible)
            mouseClick(close)
            verify(!toast.visible)
        }

        function test_reopeningRestoresAHidingToast() {
            verify(toast.open("success", "one"))
            tryVerify(function() { return toast.opacity < 1.0 }, 2000)
            verify(toast.open("success", "two"))
            compare(toast.opacity, 1.0)
            compare(toast.y, 40)
            verify(toast.visible)
        }

        function test_widthIsCapped() {
            verify(toast.open("remind", "A rather long message that goes on and on and on and on and on and on and on"))
            verify(toast.width <= toast.maxWidth)
            verify(toast.height > 48, "long text wraps onto more lines")
        }
    }
}
