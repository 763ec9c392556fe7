import QtQuick
import QtQuick.Controls.Material

// A globe: a circle with a meridian and two parallels.
Canvas {
    property color color: Material.accent

    implicitWidth: 48
    implicitHeight: 48
    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const r = Math.min(width, height) / 2 - 2;
        const cx = width / 2;
        const cy = height / 2;
        ctx.strokeStyle = color;
        ctx.lineWidth = 2;
        ctx.beginPath();
        ctx.arc(cx, cy, r, 0, 2 * Math.PI);
        ctx.stroke();
        ctx.beginPath();
        ctx.ellipse(cx - r * 0.45, cy - r, r * 0.9, 2 * r);
        ctx.stroke();
        ctx.beginPath();
        ctx.moveTo(cx - r, cy);
        ctx.lineTo(cx + r, cy);
        ctx.moveTo(cx - r * 0.87, cy - r * 0.5);
        ctx.lineTo(cx + r * 0.87, cy - r * 0.5);
        ctx.moveTo(cx - r * 0.87, cy + r * 0.5);
        ctx.lineTo(cx + r * 0.87, cy + r * 0.5);
        ctx.stroke();
    }
}
