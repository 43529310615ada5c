import QtQuick
import QtQuick.Layouts

// The window's pages; the mixer is the first and the one shown.
StackLayout {
    id: root
    clip: true
    currentIndex: 0

    function switchPage(name) {
        for (var i = 0; i < children.length; ++i) {
            if (children[i].pageName === name) {
                currentIndex = i
                return
            }
        }
    }

    MixerLayout {
        objectName: "mixerPage"
        property string pageName: "Mixer"
    }
}
