import QtQuick
import QtTest
import "qrc:/basics"

Item {
    id: page
    width: 400
    height: 200

    CustomTextField { id: numeric; x: 10; y: 10; numericOnly: true }
    CustomTextField { id: name; x: 10; y: 60 }
    Rectangle { id: elsewhere; x: 250; y: 120; width: 100; height: 50; color: "grey" }

    TestCase {
        name: "CustomTextField"
        when: windowShown

        function init() {
            windowSetter.setResizeWindow(page.Window.window)
            numeric.text = ""
            numeric.lastFittingText = ""
            name.text = ""
            name.lastFittingText = ""
            elsewhere.forceActiveFocus()
        }

        function typeInto(field, keys) {
            field.forceActiveFocus()
            for (var i = 0; i < keys.length; ++i)
                keyClick(keys[i])
        }

        function test_numeric_data() {
            return [
                { tag: "letters between digits are dropped", keys: ["1", "a", "2"], text: "12" },
                { tag: "a number above 100 becomes 100", keys: ["2", "5", "0"], text: "100" },
                { tag: "deleting all text gives 0", keys: ["7", Qt.Key_Backspace], text: "0" },
                { tag: "leading zeros go", keys: ["0", "0", "9"], text: "9" },
                { tag: "only letters give 0", keys: ["x", "y"], text: "0" },
            ]
        }
        function test_numeric(data) {
            typeInto(numeric, data.keys)
            compare(numeric.text, data.text)
        }

        function test_cursorStaysWhereItWas_data() {
            return [
                { tag: "a letter typed inside: the cursor stays after it", keys: ["1", "2"], at: 1, typed: "x",
                  text: "12", cursor: 2 },
                { tag: "a letter typed at the end: the cursor moves back to the end", keys: ["7"], at: 1, typed: "a",
                  text: "7", cursor: 1 },
                { tag: "a capped number: the cursor stays within the text", keys: ["9", "9"], at: 2, typed: "9",
                  text: "100", cursor: 3 },
            ]
        }
        function test_cursorStaysWhereItWas(data) {
            typeInto(numeric, data.keys)
            numeric.cursorPosition = data.at
            keyClick(data.typed)
            compare(numeric.text, data.text)
            compare(numeric.cursorPosition, data.cursor)
        }

        function test_textNeverGrowsWiderThanTheField() {
            typeInto(name, ["W", "W", "W"])
            compare(name.text, "WWW")
            for (var i = 0; i < 30; ++i)
                keyClick("W")
            verify(name.text.length > 3)
            verify(name.text.length < 33, "the text was refused once it no longer fitted")
            verify(name.contentWidth <= name.width, "shown text " + name.contentWidth + " fits " + name.width)
            compare(name.cursorPosition, name.text.length)
            // a shorter text is taken again
            keyClick(Qt.Key_Backspace)
            keyClick("i")
            verify(name.text.endsWith("i"))
        }

        function test_pressOutsideEndsEditing() {
            typeInto(name, ["a", "b"])
            name.selectAll()
            verify(name.activeFocus)
            mouseClick(name, 5, 5) // inside: still editing
            verify(name.activeFocus)
            mouseClick(elsewhere, 10, 10)
            tryVerify(function() { return !name.activeFocus })
            compare(name.selectedText, "")
            verify(!name.editing)
        }

        function test_escapeEndsEditing() {
            typeInto(name, ["a"])
            keyClick(Qt.Key_Escape)
            verify(!name.activeFocus)
            verify(!name.editing)
        }
    }
}
