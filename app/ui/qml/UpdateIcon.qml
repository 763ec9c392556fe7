import QtQuick
import Lumivane

// Two arrows turning round: the update actions' icon, drawn so it looks the same whatever fonts
// the machine has.
Canvas {
    property color color: Theme.icon

    implicitWidth: 18
    implicitHeight: 18
    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const s = Math.min(width, height);
        const cx = width / 2;
        const cy = height / 2;
        const r = s * 0.34;
        ctx.strokeStyle = color;
        ctx.fillStyle = color;
        ctx.lineWidth = s * 0.11;
        ctx.lineCap = "round";
        for (const start of [-Math.PI * 0.9, Math.PI * 0.1]) {
            const end = start + Math.PI * 0.75;
            ctx.beginPath();
            ctx.arc(cx, cy, r, start, end);
            ctx.stroke();
            // The arrow head at the arc's end, pointing along it.
            const hx = cx + Math.cos(end) * r;
            const hy = cy + Math.sin(end) * r;
            const along = end + Math.PI / 2;
            const h = s * 0.2;
            ctx.beginPath();
            ctx.moveTo(hx + Math.cos(along) * h, hy + Math.sin(along) * h);
            ctx.lineTo(hx + Math.cos(end) * h * 0.7, hy + Math.sin(end) * h * 0.7);
            ctx.lineTo(hx - Math.cos(end) * h * 0.7, hy - Math.sin(end) * h * 0.7);
            ctx.closePath();
            ctx.fill();
        }
    }
}
