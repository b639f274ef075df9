// The arena panel: the world the robot runs in, drawn to scale (the floor's
// shapes, the walls, the robot with its sensors and its path so far), the
// world chosen among the examples' or loaded from a file, and the robot's
// start pose set by dragging it (its body moves it, the handle ahead of it
// turns it) while no run is open. The world's structure and the robot's pose
// come from the module (its world reader and the run's model, worldState()): the page only
// draws them, so a step back moves the robot back with the run.
const PATH_MIN_PX = 0.5;  // a path point closer than this to the last is not kept
const HANDLE_PX = 14;
const PATH_CAP = 20000;   // path points kept; when full the older half keeps every other one     // the turning handle's distance ahead of the outline

const $ = (id) => document.getElementById(id);
const grey = (r) => {
  const v = Math.round(255 * Math.max(0, Math.min(1, r)));
  return `rgb(${v},${v},${v})`;
};
const rad = (deg) => (deg * Math.PI) / 180;
const round1 = (v) => Math.round(v * 10) / 10;

export class ArenaPanel {
  // m: the module; worlds: { 'worlds/oval.json': text }; board: the board
  // panel, whose controls for the world's inputs are disabled and show the
  // sensors' values; onChange(world) when the world or its start pose changes.
  constructor(m, worlds, board, onChange) {
    this.m = m;
    this.examples = worlds;
    this.board = board;
    this.onChange = onChange;
    this.canvas = $('arena');
    this.select = $('world-select');
    this.poseText = $('robot-pose');
    this.sensorList = $('sensors');
    this.world = null;  // { name, text, shape } of the world chosen, or null
    this.path = [];     // { t, x, y } of the run shown
    this.drawn = '';
    this.frames = 0;
    this.drawMs = 0;
    this.select.addEventListener('change', () => {
      const name = this.select.value;
      this.use(name && this.examples[name] !== undefined ? { name, text: this.examples[name] } : null);
    });
    $('world-load').addEventListener('change', async (ev) => {
      const file = ev.target.files[0];
      ev.target.value = '';
      if (file) this.use({ name: file.name, text: await file.text() });
    });
    $('world-save').addEventListener('click', () => this.save());
    this.dragging = null;
    this.isBusy = () => false;  // a run is open: the start pose stays
    this.canvas.addEventListener('pointerdown', (ev) => this.grab(ev));
    this.canvas.addEventListener('pointermove', (ev) => this.drag(ev));
    const drop = () => this.drop();
    this.canvas.addEventListener('pointerup', drop);
    this.canvas.addEventListener('pointercancel', drop);
    this.canvas.addEventListener('keydown', (ev) => this.key(ev));
  }

  // Takes a world ({ name, text } or null): "" or the reader's messages.
  use(world, quiet = false) {
    let why = '';
    if (world) {
      const read = JSON.parse(this.m.worldShape(world.text, world.name));
      if (!read.ok) why = read.errors.join('\n');
      else this.world = { ...world, shape: read.world };
    } else this.world = null;
    if (why) {
      this.showMessage(why);
      this.fillSelect();
      return why;
    }
    this.showMessage('');
    this.fillSelect();
    this.prepare();
    if (!quiet) this.onChange(this.saved());
    return '';
  }

  // What the file set keeps: { name, text } or null.
  saved() { return this.world ? { name: this.world.name, text: this.world.text } : null; }
  text() { return this.world ? this.world.text : ''; }

  showMessage(text) {
    const box = $('world-message');
    box.textContent = text;
    box.hidden = !text;
  }

  fillSelect() {
    const options = [['', 'no world']];
    for (const name of Object.keys(this.examples)) options.push([name, name.replace(/^worlds\//, '')]);
    if (this.world && this.examples[this.world.name] === undefined) options.push([this.world.name, `${this.world.name} (file)`]);
    this.select.replaceChildren(...options.map(([value, label]) => {
      const o = document.createElement('option');
      o.value = value;
      o.textContent = label;
      return o;
    }));
    this.select.value = this.world ? this.world.name : '';
  }

  save() {
    if (!this.world) return;
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([this.world.text], { type: 'application/json' }));
    a.download = this.world.name.split('/').pop();
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }

  // The sensor that drives an input ('in' port or 'analog' channel), or null.
  owner(kind, number) {
    if (!this.world) return null;
    const s = this.world.shape.robot.sensors.find((x) => x.analog === (kind === 'analog') && x.input === number);
    return s ? s.name : null;
  }

  // The floor, walls and sensor list of a new world; the board's controls
  // for its inputs disabled.
  prepare() {
    this.path = [];
    this.drawn = '';
    const w = this.world && this.world.shape;
    const width = this.canvas.width;
    this.canvas.height = w ? Math.max(40, Math.round((width * w.height) / w.width)) : 40;
    this.scale = w ? width / w.width : 1;
    this.floor = document.createElement('canvas');
    this.floor.width = width;
    this.floor.height = this.canvas.height;
    this.trail = document.createElement('canvas');
    this.trail.width = width;
    this.trail.height = this.canvas.height;
    if (w) this.drawFloor(this.floor.getContext('2d'), w);
    this.sensorValues = new Map();
    this.sensorList.replaceChildren();
    for (const s of w ? w.robot.sensors : []) {
      const value = document.createElement('output');
      value.dataset.testid = `sensor-${s.name}`;
      value.id = `sensor-${s.name}`;
      value.textContent = '-';
      const label = document.createElement('label');
      label.append(`${s.name} (${s.inputName}) `, value);
      this.sensorList.append(label);
      this.sensorValues.set(s.name, value);
    }
    this.board.switches.forEach((box, p) => this.own(box, this.owner('in', p)));
    this.board.sliders.forEach((s, c) => this.own(s.range, this.owner('analog', c)));
    this.canvas.hidden = !w;
    $('world-save').disabled = !w;
  }

  own(control, sensor) {
    control.disabled = !!sensor;
    control.title = sensor ? `driven by the world's sensor ${sensor}` : '';
  }

  // Arena coordinates (mm, y up) to the canvas's pixels, and back.
  px(x, y) { return [x * this.scale, this.canvas.height - y * this.scale]; }
  mm(px, py) { return [px / this.scale, (this.canvas.height - py) / this.scale]; }
  // A pointer event's place in mm (the canvas may be shown smaller than its pixels).
  at(ev) {
    const box = this.canvas.getBoundingClientRect();
    return this.mm(((ev.clientX - box.left) * this.canvas.width) / box.width, ((ev.clientY - box.top) * this.canvas.height) / box.height);
  }

  drawFloor(g, w) {
    g.fillStyle = grey(w.floor);
    g.fillRect(0, 0, this.floor.width, this.floor.height);
    const path = (points) => {
      g.beginPath();
      points.forEach(([x, y], i) => (i ? g.lineTo(...this.px(x, y)) : g.moveTo(...this.px(x, y))));
    };
    for (const s of w.shapes) {
      g.fillStyle = g.strokeStyle = grey(s.reflectance);
      g.lineWidth = Math.max(1, s.width * this.scale);
      const [cx, cy] = this.px(...s.center);
      switch (s.kind) {
        case 'line':
        case 'polyline':
          path(s.points);
          if (s.closed) g.closePath();
          g.stroke();
          break;
        case 'arc':
          g.beginPath();
          g.arc(cx, cy, s.radius * this.scale, -rad(s.from), -rad(s.to), true);
          g.stroke();
          break;
        case 'rect': {
          const [x0, y0] = this.px(...s.points[0]);
          const [x1, y1] = this.px(...s.points[1]);
          g.fillRect(x0, y1, x1 - x0, y0 - y1);
          break;
        }
        case 'circle':
          g.beginPath();
          g.arc(cx, cy, s.radius * this.scale, 0, 2 * Math.PI);
          g.fill();
          break;
        case 'polygon':
          path(s.points);
          g.closePath();
          g.fill('evenodd');
          break;
        default:
      }
    }
    g.fillStyle = g.strokeStyle = '#6b4a2b';
    for (const wall of w.walls) {
      if (wall.kind === 'segment') {
        g.lineWidth = Math.max(1.5, wall.thickness * this.scale);
        path([wall.a, wall.b]);
        g.stroke();
      } else if (wall.kind === 'rect') {
        const [x0, y0] = this.px(...wall.a);
        const [x1, y1] = this.px(...wall.b);
        g.fillRect(x0, y1, x1 - x0, y0 - y1);
      } else {
        const [cx, cy] = this.px(...wall.center);
        g.beginPath();
        g.arc(cx, cy, wall.radius * this.scale, 0, 2 * Math.PI);
        g.fill();
      }
    }
    if (!w.open) {
      g.lineWidth = 3;
      g.strokeRect(1.5, 1.5, this.floor.width - 3, this.floor.height - 3);
    }
  }

  // The robot where the run is (runner with an open session) or at its
  // start pose; the path followed since the run began.
  show(runner) {
    if (!this.world) return;
    // The session's answer: { pose: "x y heading", touching, sensors: { NAME: value } }, {} without a world.
    const r = runner.session ? JSON.parse(runner.session.worldState()) : null;
    const live = !!(r && r.pose);
    const start = this.world.shape.robot;
    let pose = { x: start.start[0], y: start.start[1], heading: start.heading, touching: false, sensors: [] };
    if (live) {
      const [x, y, heading] = r.pose.split(' ').map(Number);
      pose = { x, y, heading, touching: r.touching, sensors: Object.entries(r.sensors).map(([name, value]) => ({ name, value })) };
    }
    const t = runner.session ? runner.session.time() : 0;
    if (!live) this.path = [];
    this.follow(t, pose, live ? JSON.parse(runner.session.takePath()) : []);
    this.poseText.textContent = `${pose.x.toFixed(1)} ${pose.y.toFixed(1)} ${(((pose.heading % 360) + 360) % 360).toFixed(1)}`;
    for (const s of pose.sensors) {
      const out = this.sensorValues.get(s.name);
      if (out && out.textContent !== String(s.value)) out.textContent = String(s.value);
      const sensor = start.sensors.find((x) => x.name === s.name);
      if (sensor && sensor.analog) {
        const slider = this.board.sliders[sensor.input];
        slider.range.value = s.value;
        slider.shown.textContent = String(s.value);
      } else if (sensor) this.board.switches[sensor.input].checked = !!s.value;
    }
    if (!live) for (const out of this.sensorValues.values()) out.textContent = '-';
    const key = `${pose.x} ${pose.y} ${pose.heading} ${this.path.length}`;
    if (key !== this.drawn) {
      this.drawn = key;
      this.draw(pose);
    }
  }

  // The path up to time t: cut back after a step back, else the poses of
  // the run's motor changes since the last frame (`between`: [[t, x, y]])
  // and the pose now, drawn onto the path's own layer (the whole path is
  // drawn again only when it was cut or thinned).
  follow(t, pose, between) {
    const last = this.path[this.path.length - 1];
    if (last && t < last.t) {
      while (this.path.length && this.path[this.path.length - 1].t > t) this.path.pop();
      this.redrawTrail();
    }
    for (const [pt, x, y] of between) if (pt <= t) this.add(pt, { x, y });
    this.add(t, pose);
  }

  add(t, pose) {
    const end = this.path[this.path.length - 1];
    if (end && t < end.t) return;
    if (end && Math.hypot(pose.x - end.x, pose.y - end.y) * this.scale < PATH_MIN_PX) return;
    this.path.push({ t, x: pose.x, y: pose.y });
    if (this.path.length > PATH_CAP) {
      const half = this.path.length >> 1;
      this.path = this.path.slice(0, half).filter((_, i) => i % 2 === 0).concat(this.path.slice(half));
      this.redrawTrail();
    } else if (end) this.trailSegment(end, pose);
    else if (this.path.length === 1) this.redrawTrail();
  }

  trailSegment(a, b) {
    const g = this.trail.getContext('2d');
    g.strokeStyle = '#d0302f';
    g.lineWidth = 2;
    g.lineCap = 'round';
    g.beginPath();
    g.moveTo(...this.px(a.x, a.y));
    g.lineTo(...this.px(b.x, b.y));
    g.stroke();
  }

  redrawTrail() {
    this.trail.getContext('2d').clearRect(0, 0, this.trail.width, this.trail.height);
    for (let i = 1; i < this.path.length; i++) this.trailSegment(this.path[i - 1], this.path[i]);
  }

  draw(pose) {
    const began = performance.now();
    const g = this.canvas.getContext('2d');
    g.drawImage(this.floor, 0, 0);
    g.drawImage(this.trail, 0, 0);
    const robot = this.world.shape.robot;
    const [x, y] = this.px(pose.x, pose.y);
    g.save();
    g.translate(x, y);
    g.rotate(-rad(pose.heading));
    g.scale(this.scale, -this.scale);  // the robot's frame: x ahead, y to the left, in mm
    g.lineWidth = 2 / this.scale;
    g.fillStyle = pose.touching ? 'rgba(220,60,40,0.55)' : 'rgba(40,90,200,0.55)';
    g.strokeStyle = '#123';
    g.beginPath();
    const o = robot.outline;
    if (o.circle) g.arc(0, 0, o.radius, 0, 2 * Math.PI);
    else o.points.forEach(([px, py], i) => (i ? g.lineTo(px, py) : g.moveTo(px, py)));
    g.closePath();
    g.fill();
    g.stroke();
    const reach = this.reach();
    g.beginPath();
    g.moveTo(0, 0);
    g.lineTo(reach + HANDLE_PX / this.scale, 0);
    g.stroke();
    g.beginPath();
    g.arc(reach + HANDLE_PX / this.scale, 0, 4 / this.scale, 0, 2 * Math.PI);
    g.fillStyle = '#123';
    g.fill();
    for (const s of robot.sensors) {
      if (s.kind === 'line') {
        g.fillStyle = '#f0a000';
        g.beginPath();
        g.arc(s.at[0], s.at[1], Math.max(s.radius, 3 / this.scale), 0, 2 * Math.PI);
        g.fill();
      } else if (s.kind === 'distance') {
        g.strokeStyle = 'rgba(0,150,80,0.8)';
        g.beginPath();
        g.moveTo(s.at[0], s.at[1]);
        g.lineTo(s.at[0] + s.range * Math.cos(rad(s.angle)), s.at[1] + s.range * Math.sin(rad(s.angle)));
        g.stroke();
      } else if (o.circle) {
        g.strokeStyle = '#f0a000';
        g.lineWidth = 4 / this.scale;
        g.beginPath();
        g.arc(0, 0, o.radius, rad(s.from), rad(s.to));
        g.stroke();
        g.lineWidth = 2 / this.scale;
      }
    }
    g.restore();
    this.frames++;
    this.drawMs += performance.now() - began;
    this.canvas.dataset.frames = String(this.frames);
    this.canvas.dataset.drawMs = this.drawMs.toFixed(3);
    this.canvas.dataset.pathPoints = String(this.path.length);
  }

  // The outline's reach ahead of the centre, mm.
  reach() {
    const o = this.world.shape.robot.outline;
    return o.circle ? o.radius : Math.max(...o.points.map(([x]) => x));
  }

  // ---- the start pose, dragged while no run is open ----

  grab(ev) {
    if (!this.world || this.isBusy()) return;
    const [x, y] = this.at(ev);
    const r = this.world.shape.robot;
    const h = rad(r.heading);
    const ahead = this.reach() + HANDLE_PX / this.scale;
    const handle = [r.start[0] + ahead * Math.cos(h), r.start[1] + ahead * Math.sin(h)];
    const near = (p, d) => Math.hypot(x - p[0], y - p[1]) <= d;
    if (near(handle, 8 / this.scale)) this.dragging = 'turn';
    else if (near(r.start, Math.max(this.reach(), 8 / this.scale))) this.dragging = { dx: r.start[0] - x, dy: r.start[1] - y };
    else return;
    this.canvas.setPointerCapture(ev.pointerId);
    ev.preventDefault();
  }

  drag(ev) {
    if (!this.dragging) return;
    const [x, y] = this.at(ev);
    const w = this.world.shape;
    const r = w.robot;
    if (this.dragging === 'turn') r.heading = round1((((Math.atan2(y - r.start[1], x - r.start[0]) * 180) / Math.PI) + 360) % 360);
    else r.start = [round1(Math.max(0, Math.min(w.width, x + this.dragging.dx))), round1(Math.max(0, Math.min(w.height, y + this.dragging.dy)))];
    this.drawn = '';
    this.show({ session: null });
  }

  drop() {
    if (!this.dragging) return;
    this.dragging = null;
    const r = this.world.shape.robot;
    this.setStart(r.start[0], r.start[1], r.heading);
  }

  // From the keyboard at rest: the arrows move the start 10 mm (1 mm with
  // Shift), "[" and "]" turn it 15 degrees (1 with Shift).
  key(ev) {
    if (!this.world || this.isBusy()) return;
    const step = ev.shiftKey ? 1 : 10;
    const turn = ev.shiftKey ? 1 : 15;
    const moves = { ArrowLeft: [-step, 0, 0], ArrowRight: [step, 0, 0], ArrowUp: [0, step, 0], ArrowDown: [0, -step, 0],
      '[': [0, 0, turn], ']': [0, 0, -turn], '{': [0, 0, turn], '}': [0, 0, -turn] };
    const m = moves[ev.key];
    if (!m) return;
    ev.preventDefault();
    const w = this.world.shape;
    const r = w.robot;
    this.setStart(round1(Math.max(0, Math.min(w.width, r.start[0] + m[0]))), round1(Math.max(0, Math.min(w.height, r.start[1] + m[1]))),
      round1((((r.heading + m[2]) % 360) + 360) % 360));
  }

  // The world file's start pose set anew (the rest of the file as it was).
  setStart(x, y, heading) {
    const data = JSON.parse(this.world.text);
    data.robot.start = { x, y, heading };
    this.use({ name: this.world.name, text: JSON.stringify(data, null, 2) + '\n' });
  }
}
