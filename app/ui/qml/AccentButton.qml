import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The filled button of a screen's main action. Flat, without the style's shadow: the shadow is
// a shader effect, which the software renderer (machines without a GPU) cannot draw, and the
// button's whole background would vanish with it.
Button {
    highlighted: true
    Material.elevation: 0
}
