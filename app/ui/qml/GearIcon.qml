import QtQuick
import Lumivane

// A gear: the settings button's icon, drawn so it matches the other line icons whatever fonts
// the machine has (the gear character comes out as a colour emoji where an emoji font is
// installed).
Canvas {
    property color color: Theme.icon

    implicitWidth: 22
    implicitHeight: 22
    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const s = Math.min(width, height);
        const cx = width / 2;
        const cy = height / 2;
        ctx.strokeStyle = color;
        ctx.lineCap = "round";
        ctx.lineWidth = s * 0.09;
        ctx.beginPath();
        ctx.arc(cx, cy, s * 0.27, 0, 2 * Math.PI);
        ctx.stroke();
        ctx.beginPath();
        ctx.arc(cx, cy, s * 0.1, 0, 2 * Math.PI);
        ctx.stroke();
        ctx.lineWidth = s * 0.14;
        ctx.lineCap = "butt";
        ctx.beginPath();
        for (let i = 0; i < 8; ++i) {
            const a = i * Math.PI / 4;
            ctx.moveTo(cx + Math.cos(a) * s * 0.3, cy + Math.sin(a) * s * 0.3);
            ctx.lineTo(cx + Math.cos(a) * s * 0.45, cy + Math.sin(a) * s * 0.45);
        }
        ctx.stroke();
    }
}
