import QtQuick
import Lumivane

// A stopwatch: the latency button's icon.
Canvas {
    property color color: Theme.icon

    implicitWidth: 20
    implicitHeight: 20
    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const s = Math.min(width, height);
        const cx = width / 2;
        const cy = height / 2 + s * 0.06;
        const r = s * 0.36;
        ctx.strokeStyle = color;
        ctx.lineWidth = s * 0.09;
        ctx.lineCap = "round";
        ctx.beginPath();
        ctx.arc(cx, cy, r, 0, 2 * Math.PI);
        ctx.stroke();
        ctx.beginPath();
        ctx.moveTo(cx, cy);
        ctx.lineTo(cx + r * 0.45, cy - r * 0.55);
        ctx.moveTo(cx - s * 0.12, cy - r - s * 0.12);
        ctx.lineTo(cx + s * 0.12, cy - r - s * 0.12);
        ctx.stroke();
    }
}
