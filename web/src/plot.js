// The live plot: motors (scaled to +-255), outputs and digital inputs (as
// thin steps) and analog inputs (0..1023) over virtual time, drawn from the
// run's device changes up to the time shown. Each series is drawn a pixel
// column at a time (the span of its values there), so the cost of drawing
// stays with the canvas's width however many changes there are.
const COLORS = ['#0b5cad', '#b3261e', '#0b6e4f', '#7a1fa2', '#a35200', '#555'];

function level(e) {
  if (e.kind === 'motor') return 0.5 + Math.max(-255, Math.min(255, e.v)) / 510;
  if (e.kind === 'out') return e.v ? 0.9 : 0.1;
  if (e.kind === 'in') return e.v ? 0.85 : 0.15;
  return e.v / 1023;  // analog
}

export function drawPlot(canvas, changes, time) {
  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth || 640;
  const h = canvas.clientHeight || 160;
  if (canvas.width !== Math.round(w * ratio)) { canvas.width = Math.round(w * ratio); canvas.height = Math.round(h * ratio); }
  const g = canvas.getContext('2d');
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  g.clearRect(0, 0, w, h);
  const end = Math.max(time, 1000);
  const x = (t) => Math.round((t / end) * (w - 4) + 2);
  const y = (v) => h - 2 - v * (h - 4);
  // One series per device seen: its columns [x, first, low, high, last].
  const series = new Map();
  for (const e of changes) {
    if (e.t > time) break;
    const key = `${e.kind}${e.ch}`;
    const v = level(e);
    const px = x(e.t);
    if (!series.has(key)) series.set(key, [[x(0), e.kind === 'motor' ? 0.5 : 0, 0, 0, e.kind === 'motor' ? 0.5 : 0]]);
    const cols = series.get(key);
    const last = cols[cols.length - 1];
    if (last[0] === px) {
      last[2] = Math.min(last[2], v);
      last[3] = Math.max(last[3], v);
      last[4] = v;
    } else cols.push([px, last[4], Math.min(last[4], v), Math.max(last[4], v), v]);
  }
  let i = 0;
  g.font = '11px sans-serif';
  for (const [name, cols] of series) {
    g.strokeStyle = g.fillStyle = COLORS[i % COLORS.length];
    g.beginPath();
    g.moveTo(cols[0][0], y(cols[0][4]));
    for (const [px, first, low, high, last] of cols) {
      g.lineTo(px, y(first));
      g.moveTo(px, y(low));
      g.lineTo(px, y(high));
      g.moveTo(px, y(last));
    }
    g.lineTo(x(time), y(cols[cols.length - 1][4]));
    g.stroke();
    g.fillText(name, 4 + 60 * i, 12);
    i++;
  }
  g.fillStyle = '#333';
  g.fillText(`${(end / 1000).toFixed(0)} ms`, w - 60, h - 4);
}
