import QtQuick
import Lumivane

// The power button's progress ring: a faint full circle, and an arc from the top that sweeps
// from a faint to the full accent colour.
Canvas {
    id: ring

    property real progress: 0
    property color accent: Theme.accentFallback

    onProgressChanged: requestPaint()
    onAccentChanged: requestPaint()
    onWidthChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const inset = 3;
        const stroke = 2 + progress;
        const radius = (Math.min(width, height) - 2 * inset) / 2 - stroke / 2;
        const cx = width / 2;
        const cy = height / 2;
        ctx.lineWidth = stroke;
        ctx.lineCap = "round";

        ctx.strokeStyle = Qt.rgba(accent.r, accent.g, accent.b, 0.10);
        ctx.beginPath();
        ctx.arc(cx, cy, radius, 0, 2 * Math.PI);
        ctx.stroke();

        if (progress <= 0)
            return;
        const start = -Math.PI / 2;
        const sweep = Math.min(progress, 1) * 2 * Math.PI;
        // A conical gradient runs counter-clockwise from its angle; mirror it so the faint end
        // sits at the start of the clockwise arc.
        const gradient = ctx.createConicalGradient(cx, cy, Math.PI / 2);
        gradient.addColorStop(0, Qt.rgba(accent.r, accent.g, accent.b, 0.30));
        gradient.addColorStop(Math.max(0.001, 1 - progress), Qt.rgba(accent.r, accent.g, accent.b, 1.0));
        gradient.addColorStop(1, Qt.rgba(accent.r, accent.g, accent.b, 0.30));
        ctx.strokeStyle = gradient;
        ctx.beginPath();
        ctx.arc(cx, cy, radius, start, start + sweep, false);
        ctx.stroke();
    }
}
