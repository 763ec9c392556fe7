import QtQuick
import Lumivane

// The power symbol: an open circle with a bar through its gap.
Canvas {
    id: icon

    property color color: Theme.icon

    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const s = Math.min(width, height);
        const cx = width / 2;
        const cy = height / 2;
        ctx.strokeStyle = color;
        ctx.lineWidth = s * 0.1;
        ctx.lineCap = "round";
        ctx.beginPath();
        ctx.arc(cx, cy + s * 0.04, s * 0.32, -Math.PI / 2 + 0.7, -Math.PI / 2 - 0.7 + 2 * Math.PI);
        ctx.stroke();
        ctx.beginPath();
        ctx.moveTo(cx, cy - s * 0.40);
        ctx.lineTo(cx, cy + s * 0.02);
        ctx.stroke();
    }
}
