// The map of one backup, drawn as SVG from its own data: no tiles, so it
// works offline. Positions are projected with Web Mercator into "world"
// coordinates from 0 to 1; the view is a centre in world coordinates and a
// scale in pixels per world unit, and every render turns world coordinates
// into screen pixels directly, so lines stay one pixel wide at any zoom.
//
// The track can hold 100,000 points or more. The page never loads them all:
// after each zoom or pan it asks the server for the points inside (a margin
// around) the view, thinned to what that many pixels can show, and draws the
// newest answer. While dragging or turning the wheel, the drawing already
// there is only moved and scaled as a whole (cheap for the browser), and it
// is drawn again once the gesture ends.

import { svg, clear } from './dom.js';

const EARTH_CIRCUMFERENCE = 2 * Math.PI * 6378137; // metres at the equator, as Web Mercator uses
const MAX_LAT = 85.05112878;
const MIN_SCALE = 256; // the whole world in 256 pixels
const MAX_SCALE = 256 * 2 ** 23; // about 2 cm a pixel
const FETCH_DELAY_MS = 150;
const WHEEL_SETTLE_MS = 120;

export function project(lat, lon) {
  const phi = (Math.max(-MAX_LAT, Math.min(MAX_LAT, lat)) * Math.PI) / 180;
  return [(lon + 180) / 360, (1 - Math.log(Math.tan(Math.PI / 4 + phi / 2)) / Math.PI) / 2];
}

export function unproject(x, y) {
  const lat = (Math.atan(Math.sinh(Math.PI * (1 - 2 * y))) * 180) / Math.PI;
  return [lat, x * 360 - 180];
}

// Ground metres one pixel covers at latitude lat for a given scale.
export function metresPerPixel(lat, scale) {
  return (EARTH_CIRCUMFERENCE * Math.cos((lat * Math.PI) / 180)) / scale;
}

// The longest of 1, 2, 5 x 10^k metres that fits into maxPixels.
export function scaleBar(mpp, maxPixels) {
  const limit = mpp * maxPixels;
  let step = 10 ** Math.floor(Math.log10(limit));
  for (const f of [5, 2, 1]) {
    if (f * step <= limit) {
      step *= f;
      break;
    }
  }
  const text = step >= 1000 ? `${step / 1000} km` : `${step} m`;
  return { metres: step, pixels: step / mpp, text };
}

export class TrackMap {
  // nodes: the elements of the map (see index.html); fetchTrack(bbox, width,
  // height) answers {total, points:[[lat, lon], ...]}.
  constructor(nodes, fetchTrack, onWaypoint) {
    this.n = nodes;
    // Sizes and pointer positions are taken from the box around the map,
    // which a gesture's preview never moves.
    this.frameBox = nodes.svg.parentElement;
    this.drawn = null; // the view as last drawn: {cx, cy, scale}
    this.settleTimer = 0;
    this.fetchTrack = fetchTrack;
    this.onWaypoint = onWaypoint;
    this.cx = 0.5;
    this.cy = 0.5;
    this.scale = MIN_SCALE;
    this.width = 0;
    this.height = 0;
    this.waypoints = []; // {name, x, y, node, label, ticked}
    this.routes = []; // {number, pts: [[x, y]], node}
    this.track = new Float64Array(0); // x0, y0, x1, y1, ... in world coordinates
    this.trackTotal = 0;
    this.hasTrack = false;
    this.bounds = null;
    this.seq = 0;
    this.fetchTimer = 0;
    this.frame = 0;
    this.drag = null;
    this.bind();
  }

  bind() {
    const s = this.n.svg;
    new ResizeObserver(() => this.requestRender(true)).observe(s);
    s.addEventListener('wheel', (e) => this.onWheel(e), { passive: false });
    s.addEventListener('pointerdown', (e) => this.onDown(e));
    s.addEventListener('pointermove', (e) => this.onMove(e));
    s.addEventListener('pointerup', (e) => this.onUp(e));
    s.addEventListener('pointercancel', (e) => this.onUp(e));
    s.addEventListener('dblclick', (e) => {
      const [px, py] = this.local(e);
      this.zoomAt(px, py, 2);
    });
    s.addEventListener('keydown', (e) => this.onKey(e));
    this.n.zoomIn.addEventListener('click', () => this.zoomAt(this.width / 2, this.height / 2, 2));
    this.n.zoomOut.addEventListener('click', () => this.zoomAt(this.width / 2, this.height / 2, 0.5));
    this.n.fit.addEventListener('click', () => this.fit());
    this.n.fitTrack.addEventListener('click', () => {
      this.userMoved = true;
      this.fitTrack();
    });
  }

  // The whole track of file, thinned to the map's size: asked for by the
  // page as soon as it opens a backup, beside the backup's own details.
  prefetchTrack(file) {
    this.measure();
    this.prefetched = { file, answer: this.fetchTrack(file, null, this.width, this.height) };
    this.prefetched.answer.catch(() => {}); // seen when it is used
  }

  // data: {file, waypoints, routes, track: {points, bbox}}; ticked: Set of names
  setData(data, ticked) {
    this.file = data.file;
    this.seq++;
    const byName = new Map();
    const wg = clear(this.n.waypoints);
    this.waypoints = [];
    for (const w of data.waypoints || []) {
      if (!Number.isFinite(w.lat) || !Number.isFinite(w.lon)) continue;
      const [x, y] = project(w.lat, w.lon);
      const label = svg('text', { class: 'map-label', y: 4.5 }, w.name);
      const node = svg('g', { class: 'wpt', dataset: { test: 'map-waypoint', name: w.name } },
        svg('title', {}, w.comment ? `${w.name}: ${w.comment}` : w.name),
        svg('circle', { class: 'wpt-dot', r: 5 }),
        label);
      wg.append(node);
      const item = { name: w.name, x, y, node, label, width: textWidth(w.name) + 2 };
      this.waypoints.push(item);
      byName.set(w.name, item);
    }
    const rg = clear(this.n.routes);
    this.routes = [];
    for (const r of data.routes || []) {
      const pts = (r.points || []).map((p) => byName.get(p)).filter(Boolean).map((w) => [w.x, w.y]);
      if (pts.length < 2) continue;
      const node = svg('polyline', { class: 'route-line', dataset: { test: 'map-route', number: r.number } });
      rg.append(node);
      this.routes.push({ number: r.number, pts, node });
    }
    this.hasTrack = (data.track?.points || 0) > 0;
    this.track = new Float64Array(0);
    this.trackTotal = data.track?.points || 0;
    this.n.trackLine.setAttribute('points', '');
    this.n.trackLine.dataset.total = String(this.trackTotal);
    this.n.trackLine.dataset.shown = '0';

    // Everything that has a position, for "Show all"; the track alone, for
    // "Show the track" and the first view, since the track is what most
    // people open a backup to see. The track's own box comes from its
    // points: the whole track, thinned, is the first thing asked for.
    const xs = this.waypoints.map((w) => w.x);
    const ys = this.waypoints.map((w) => w.y);
    const bb = data.track?.bbox;
    if (this.hasTrack && Array.isArray(bb) && bb.length === 4 && bb.every(Number.isFinite)) {
      const [x0, y0] = project(bb[2], bb[1]);
      const [x1, y1] = project(bb[0], bb[3]);
      xs.push(x0, x1);
      ys.push(y0, y1);
    }
    this.bounds = xs.length ? { x0: Math.min(...xs), x1: Math.max(...xs), y0: Math.min(...ys), y1: Math.max(...ys) } : null;
    this.trackBounds = null;
    this.userMoved = false;
    this.n.empty.hidden = !!this.bounds;
    this.n.fitTrack.hidden = !this.hasTrack;
    this.setTicked(ticked);
    this.fitTo(this.bounds);
    if (this.hasTrack) this.loadTrack(true);
  }

  fitTrack() {
    this.fitTo(this.trackBounds || this.bounds);
  }

  setTicked(ticked) {
    for (const w of this.waypoints) w.node.classList.toggle('ticked', !!ticked?.has(w.name));
  }

  fit() {
    this.userMoved = true;
    this.fitTo(this.bounds);
  }

  fitTo(b) {
    this.measure();
    if (!b) {
      this.cx = 0.5;
      this.cy = 0.5;
      this.scale = MIN_SCALE;
    } else {
      const pad = 48;
      const w = Math.max(1e-12, b.x1 - b.x0);
      const h = Math.max(1e-12, b.y1 - b.y0);
      const sx = (this.width - 2 * pad) / w;
      const sy = (this.height - 2 * pad) / h;
      this.scale = clampScale(Math.min(sx, sy, 256 * 2 ** 16));
      this.cx = (b.x0 + b.x1) / 2;
      this.cy = (b.y0 + b.y1) / 2;
    }
    this.changed();
  }

  measure() {
    const r = this.frameBox.getBoundingClientRect();
    this.width = Math.max(1, Math.round(r.width));
    this.height = Math.max(1, Math.round(r.height));
  }

  local(e) {
    const r = this.frameBox.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  }

  zoomAt(px, py, factor, preview = false) {
    this.userMoved = true;
    const s2 = clampScale(this.scale * factor);
    const wx = this.cx + (px - this.width / 2) / this.scale;
    const wy = this.cy + (py - this.height / 2) / this.scale;
    this.cx = wx - (px - this.width / 2) / s2;
    this.cy = wy - (py - this.height / 2) / s2;
    this.scale = s2;
    if (preview) this.previewChange();
    else this.changed();
  }

  // The view changed in the middle of a gesture: move and scale what is
  // drawn to match it, and draw afresh once the gesture has paused.
  previewChange() {
    const d = this.drawn;
    if (!d) {
      this.changed();
      return;
    }
    const k = this.scale / d.scale;
    // Scaled much further, the old drawing grows coarse: draw it afresh.
    if (k > 2 || k < 0.5) {
      this.changed();
      return;
    }
    const tx = this.width / 2 - k * (this.width / 2) + (d.cx - this.cx) * this.scale;
    const ty = this.height / 2 - k * (this.height / 2) + (d.cy - this.cy) * this.scale;
    this.n.svg.style.transform = `translate(${tx.toFixed(1)}px, ${ty.toFixed(1)}px) scale(${k.toFixed(5)})`;
    this.renderScale();
    clearTimeout(this.settleTimer);
    this.settleTimer = setTimeout(() => this.changed(), WHEEL_SETTLE_MS);
  }

  panBy(dx, dy) {
    this.userMoved = true;
    this.cx -= dx / this.scale;
    this.cy = Math.max(0, Math.min(1, this.cy - dy / this.scale));
    this.changed();
  }

  changed() {
    this.requestRender(false);
    this.scheduleFetch();
  }

  onWheel(e) {
    e.preventDefault();
    const lines = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? this.height : 1;
    const factor = Math.exp(-e.deltaY * lines * 0.0025);
    const [px, py] = this.local(e);
    this.zoomAt(px, py, factor, true);
  }

  onDown(e) {
    if (e.button !== 0) return;
    this.drag = { id: e.pointerId, x: e.clientX, y: e.clientY, dx: 0, dy: 0, moved: false, target: e.target };
    this.n.svg.setPointerCapture(e.pointerId);
  }

  onMove(e) {
    const d = this.drag;
    if (!d || d.id !== e.pointerId) return;
    d.dx = e.clientX - d.x;
    d.dy = e.clientY - d.y;
    if (!d.moved && Math.hypot(d.dx, d.dy) > 3) {
      d.moved = true;
      this.n.svg.classList.add('dragging');
    }
    if (d.moved) this.n.svg.style.transform = `translate(${d.dx}px, ${d.dy}px)`;
  }

  onUp(e) {
    const d = this.drag;
    if (!d || d.id !== e.pointerId) return;
    this.drag = null;
    this.n.svg.classList.remove('dragging');
    if (d.moved) {
      this.panBy(d.dx, d.dy);
    } else {
      const g = d.target?.closest?.('[data-test="map-waypoint"]');
      if (g && this.onWaypoint) this.onWaypoint(g.dataset.name);
    }
  }

  onKey(e) {
    const stepX = this.width / 4;
    const stepY = this.height / 4;
    const keys = {
      ArrowLeft: () => this.panBy(stepX, 0),
      ArrowRight: () => this.panBy(-stepX, 0),
      ArrowUp: () => this.panBy(0, stepY),
      ArrowDown: () => this.panBy(0, -stepY),
      '+': () => this.zoomAt(this.width / 2, this.height / 2, 2),
      '=': () => this.zoomAt(this.width / 2, this.height / 2, 2),
      '-': () => this.zoomAt(this.width / 2, this.height / 2, 0.5),
      0: () => this.fit(),
      Home: () => this.fit(),
    };
    const act = keys[e.key];
    if (act && !e.ctrlKey && !e.metaKey && !e.altKey) {
      e.preventDefault();
      act();
    }
  }

  // The visible area plus half of it again on every side, so that a short
  // pan finds the track already there.
  fetchBox() {
    const halfW = this.width / this.scale;
    const halfH = this.height / this.scale;
    const x0 = this.cx - halfW;
    const x1 = this.cx + halfW;
    const y0 = Math.max(0, this.cy - halfH);
    const y1 = Math.min(1, this.cy + halfH);
    const [maxLat, minLon] = unproject(x0, y0);
    const [minLat, maxLon] = unproject(x1, y1);
    return {
      bbox: [minLat, Math.max(-180, minLon), maxLat, Math.min(180, maxLon)],
      width: Math.round(this.width * 2),
      height: Math.round(Math.min(1, y1) * this.scale - y0 * this.scale),
    };
  }

  scheduleFetch() {
    if (!this.hasTrack || !this.trackBounds) return; // the whole track comes first
    clearTimeout(this.fetchTimer);
    // Loading from now on: the view's track is asked for after a pause.
    this.n.svg.dataset.loading = 'true';
    this.fetchTimer = setTimeout(() => this.loadTrack(), FETCH_DELAY_MS);
  }

  // whole: the whole track for the view's size (its box unknown yet), then
  // the first view fitted to it unless the user has moved the map already.
  async loadTrack(whole = false) {
    clearTimeout(this.fetchTimer);
    const seq = ++this.seq;
    const file = this.file;
    const box = whole ? { bbox: null, width: this.width, height: this.height } : this.fetchBox();
    this.n.svg.dataset.loading = 'true';
    try {
      const early = whole && this.prefetched?.file === file ? this.prefetched.answer : null;
      this.prefetched = null;
      const res = await (early || this.fetchTrack(file, box.bbox, box.width, Math.max(1, box.height)));
      if (seq !== this.seq || file !== this.file) return; // a newer view asked since
      const pts = res.points || [];
      const arr = new Float64Array(pts.length * 2);
      for (let i = 0; i < pts.length; i++) {
        const [x, y] = project(pts[i][0], pts[i][1]);
        arr[2 * i] = x;
        arr[2 * i + 1] = y;
      }
      this.track = arr;
      this.trackTotal = res.total ?? this.trackTotal;
      this.n.note.textContent = '';
      if (whole && arr.length) {
        let x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
        for (let i = 0; i < arr.length; i += 2) {
          x0 = Math.min(x0, arr[i]);
          x1 = Math.max(x1, arr[i]);
          y0 = Math.min(y0, arr[i + 1]);
          y1 = Math.max(y1, arr[i + 1]);
        }
        this.trackBounds = { x0, x1, y0, y1 };
        if (!this.userMoved) this.fitTrack(); // asks for the view's detail in turn
      } else if (whole) {
        this.trackBounds = this.bounds;
      }
      this.requestRender(false);
    } catch (e) {
      if (whole && !this.trackBounds) this.trackBounds = this.bounds; // later views ask again
      if (seq === this.seq) this.n.note.textContent = `The track could not be loaded: ${e.message}`;
    } finally {
      if (seq === this.seq) delete this.n.svg.dataset.loading;
    }
  }

  requestRender(remeasure) {
    if (remeasure) this.needMeasure = true;
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      if (this.needMeasure) {
        const before = [this.width, this.height];
        this.measure();
        this.needMeasure = false;
        if (before[0] !== this.width || before[1] !== this.height) this.scheduleFetch();
      }
      this.render();
    });
  }

  render() {
    const { width: W, height: H, scale: s, cx, cy } = this;
    const ox = W / 2 - cx * s;
    const oy = H / 2 - cy * s;
    this.n.svg.style.transform = '';
    this.drawn = { cx, cy, scale: s };
    this.n.svg.setAttribute('viewBox', `0 0 ${W} ${H}`);

    // A point less than a pixel from the last one drawn adds nothing to see
    // but costs the browser as much to draw; the last point always stays.
    const t = this.track;
    const parts = [];
    let lx = NaN;
    let ly = NaN;
    for (let i = 0; i < t.length; i += 2) {
      const x = t[i] * s + ox;
      const y = t[i + 1] * s + oy;
      if (Math.abs(x - lx) < 1 && Math.abs(y - ly) < 1 && i + 2 < t.length) continue;
      parts.push(`${x.toFixed(1)},${y.toFixed(1)}`);
      lx = x;
      ly = y;
    }
    this.n.trackLine.setAttribute('points', parts.join(' '));
    this.n.trackLine.dataset.shown = String(parts.length);
    this.n.trackLine.dataset.total = String(this.trackTotal);

    for (const r of this.routes) {
      r.node.setAttribute('points', r.pts.map(([x, y]) => `${(x * s + ox).toFixed(1)},${(y * s + oy).toFixed(1)}`).join(' '));
    }

    // Waypoints on screen get their symbol, and a label where it covers no
    // symbol and no other label: ticked waypoints first, then on the right
    // of the symbol, else on its left. As no label covers a symbol, the
    // order in which the symbols are drawn hides none of them.
    // The buttons, the north arrow and the scale bar lie over the map: no
    // label goes under them.
    const placed = this.overlays();
    const visible = [];
    for (const w of this.waypoints) {
      const x = w.x * s + ox;
      const y = w.y * s + oy;
      const inside = x > -20 && x < W + 20 && y > -20 && y < H + 20;
      w.node.classList.toggle('off', !inside);
      w.label.classList.add('hidden-label');
      if (!inside) continue;
      w.node.setAttribute('transform', `translate(${x.toFixed(1)} ${y.toFixed(1)})`);
      placed.push([x - 6, y - 6, x + 6, y + 6]);
      visible.push([w, x, y]);
    }
    visible.sort((a, b) => b[0].node.classList.contains('ticked') - a[0].node.classList.contains('ticked'));
    const clashes = (box) => placed.some((p) => box[0] < p[2] && box[2] > p[0] && box[1] < p[3] && box[3] > p[1]);
    for (const [w, x, y] of visible) {
      const right = [x + 8, y - 7, x + 9 + w.width, y + 7];
      const left = [x - 9 - w.width, y - 7, x - 8, y + 7];
      const box = !clashes(right) ? right : !clashes(left) ? left : null;
      if (!box) continue;
      placed.push(box);
      w.label.setAttribute('x', (box[0] + 1 - x).toFixed(1));
      w.label.classList.remove('hidden-label');
    }

    this.renderScale();
  }

  overlays() {
    const origin = this.frameBox.getBoundingClientRect();
    const out = [];
    for (const node of this.n.overlays || []) {
      const r = node.getBoundingClientRect();
      if (r.width && r.height) out.push([r.left - origin.left - 4, r.top - origin.top - 4, r.right - origin.left + 4, r.bottom - origin.top + 4]);
    }
    return out;
  }

  renderScale() {
    const [lat] = unproject(this.cx, this.cy);
    const bar = scaleBar(metresPerPixel(lat, this.scale), 120);
    this.n.scaleBar.style.width = `${Math.round(bar.pixels)}px`;
    this.n.scaleText.textContent = bar.text;
  }
}

// Label widths from the label's own font, measured off-screen once per name.
let measurer = null;
function textWidth(text) {
  if (!measurer) {
    measurer = document.createElement('canvas').getContext('2d');
    const probe = document.querySelector('.map-label') || document.body;
    const cs = getComputedStyle(probe);
    measurer.font = `600 12.5px ${cs.fontFamily}`;
  }
  return measurer.measureText(text).width;
}

function clampScale(s) {
  return Math.max(MIN_SCALE, Math.min(MAX_SCALE, s));
}
