// The live plot: motors (scaled to +-255), outputs and digital inputs (as
// thin steps) and analog inputs (0..1023) over virtual time, drawn from the
// run's events up to the time shown.
const COLORS = ['#0b5cad', '#b3261e', '#0b6e4f', '#7a1fa2', '#a35200', '#555'];

export function drawPlot(canvas, events, time) {
  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth || 640;
  const h = canvas.clientHeight || 160;
  if (canvas.width !== Math.round(w * ratio)) { canvas.width = Math.round(w * ratio); canvas.height = Math.round(h * ratio); }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, w, h);
  const end = Math.max(time, 1000);
  const x = (t) => (t / end) * (w - 4) + 2;
  // One series per device seen: [name, scale(value) -> 0..1, points].
  const series = new Map();
  const add = (key, t, y) => {
    if (!series.has(key)) series.set(key, [{ t: 0, y: key.startsWith('motor') ? 0.5 : 0 }]);
    series.get(key).push({ t, y });
  };
  for (const e of events) {
    if (e.t > time) break;
    if (e.kind === 'motor') add(`motor${e.ch}`, e.t, 0.5 + Math.max(-255, Math.min(255, e.v)) / 510);
    else if (e.kind === 'out') add(`out${e.ch}`, e.t, e.v ? 0.9 : 0.1);
    else if (e.kind === 'in') add(`in${e.ch}`, e.t, e.v ? 0.85 : 0.15);
    else if (e.kind === 'analog') add(`analog${e.ch}`, e.t, e.v / 1023);
  }
  let i = 0;
  g.font = '11px sans-serif';
  for (const [name, points] of series) {
    g.strokeStyle = g.fillStyle = COLORS[i % COLORS.length];
    g.beginPath();
    let prev = points[0];
    g.moveTo(x(prev.t), h - 2 - prev.y * (h - 4));
    for (const p of points.slice(1)) {
      g.lineTo(x(p.t), h - 2 - prev.y * (h - 4));
      g.lineTo(x(p.t), h - 2 - p.y * (h - 4));
      prev = p;
    }
    g.lineTo(x(time), h - 2 - prev.y * (h - 4));
    g.stroke();
    g.fillText(name, 4 + 60 * i, 12);
    i++;
  }
  g.fillStyle = '#333';
  g.fillText(`${(end / 1000).toFixed(0)} ms`, w - 60, h - 4);
}
