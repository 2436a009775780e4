// One backup opened: its map, its waypoints, routes and track, the ticks for
// putting items back on the unit, and "Save as GPX".

import { $, el, clear } from './dom.js';
import { get, post, downloadUrl } from './api.js';
import { count, position, altitude, distance, duration, dateTime, plural } from './format.js';
import { TrackMap } from './map.js';
import { ticked } from './selection.js';
import { store } from './store.js';

let data = null; // the opened backup as /api/backup gives it
let map = null;
let loadSeq = 0;

export function initDetail() {
  map = new TrackMap({
    svg: $('map-svg'),
    content: $('map-content'),
    trackLine: $('map-track-line'),
    routes: $('map-routes'),
    waypoints: $('map-waypoints'),
    scaleBar: $('map-scale-bar'),
    scaleText: $('map-scale-text'),
    note: $('map-note'),
    empty: $('map-empty'),
    zoomIn: $('map-zoom-in'),
    zoomOut: $('map-zoom-out'),
    fit: $('map-fit'),
    fitTrack: $('map-fit-track'),
    overlays: [document.querySelector('.map-controls'), $('map-north'), $('map-scale')],
  }, (file, bbox, width, height) => get('/api/track', bbox
    ? { file, bbox: bbox.map((v) => v.toFixed(6)).join(','), width, height }
    : { file, width, height }), showWaypointRow);

  $('tick-all-waypoints').addEventListener('click', () => tickAllWaypoints(true));
  $('tick-no-waypoints').addEventListener('click', () => tickAllWaypoints(false));
  $('export-button').addEventListener('click', exportGpx);
  $('restore-ticked-button').addEventListener('click', goRestore);
  $('tick-bar-restore').addEventListener('click', goRestore);
}

export async function openBackup(file) {
  const seq = ++loadSeq;
  $('detail-file').textContent = file;
  $('detail-unit').textContent = 'Opening…';
  $('export-status').textContent = '';
  if (data?.file !== file) {
    // Until its details come, nothing here may act on the backup shown before.
    data = null;
    setActions();
    $('detail-errors').hidden = true;
    clear($('wpt-list'));
    clear($('route-list'));
    clear($('track-summary'));
    $('tick-summary').textContent = '';
    $('tick-bar-restore').hidden = true;
    $('route-needs').hidden = true;
  }
  $('map').hidden = false;
  // A backup with a track: its whole track is asked for at once, not after
  // the details have come.
  if (store.library?.backups?.find((x) => x.file === file)?.trackPoints > 0) map.prefetchTrack(file);
  try {
    const b = await get('/api/backup', { file });
    if (seq !== loadSeq) return;
    data = b;
    render();
  } catch (e) {
    if (seq !== loadSeq) return;
    data = null;
    setActions();
    $('map').hidden = true; // it still holds the backup shown before
    $('detail-unit').textContent = e.status === 404 ? 'This backup is no longer in the library.' : e.message;
  }
}

// The buttons that act on the opened backup, usable only once it has come.
function setActions() {
  for (const id of ['export-button', 'restore-ticked-button', 'tick-all-waypoints', 'tick-no-waypoints', 'tick-bar-restore']) {
    $(id).disabled = !data;
  }
}

function render() {
  const b = data;
  setActions();
  const t = ticked(b.file);
  $('detail-unit').textContent = b.unit ? `From ${b.unit}${b.typeId !== undefined && b.typeId !== null ? ` (type ${b.typeId})` : ''}` : 'Unit not named in the file';

  const wpts = b.waypoints || [];
  $('wpt-count').textContent = `(${count(wpts.length)})`;
  $('wpt-empty').hidden = wpts.length > 0;
  $('wpt-table').hidden = wpts.length === 0;
  $('wpt-tick-buttons').hidden = wpts.length === 0;
  const wbody = clear($('wpt-list'));
  for (const w of wpts) {
    const box = tickBox(t.waypoints, w.name, 'tick-waypoint', `Put ${w.name} back on the unit`);
    wbody.append(el('tr', { dataset: { name: w.name, test: 'waypoint-row' } },
      el('td', { class: 'tick' }, box),
      el('td', { class: 'name' }, w.name),
      el('td', { class: 'comment' }, w.comment || ''),
      el('td', { class: 'pos' }, position(w.lat, w.lon)),
      el('td', { class: 'num' }, altitude(w.alt)),
      el('td', {}, w.iconName || w.icon || '')));
  }

  const routes = b.routes || [];
  $('route-count').textContent = `(${count(routes.length)})`;
  $('route-empty').hidden = routes.length > 0;
  $('route-table').hidden = routes.length === 0;
  const rbody = clear($('route-list'));
  for (const r of routes) {
    const box = tickBox(t.routes, r.number, 'tick-route', `Put route ${r.number} back on the unit`);
    const points = (r.points || []).join(' → ');
    rbody.append(el('tr', { dataset: { number: r.number, test: 'route-row' } },
      el('td', { class: 'tick' }, box),
      el('td', { class: 'num' }, r.number),
      el('td', {}, r.name ? el('strong', {}, `${r.name}: `) : null, points || '(no points)')));
  }

  renderErrors(b.errors || []);
  renderTrack(b.track, t);
  map.setData(b, t.waypoints);
  ticksChanged();
}

// A row's checkbox: ticked while key is in set, which it keeps up to date.
function tickBox(set, key, test, label) {
  const box = el('input', { type: 'checkbox', dataset: { test }, 'aria-label': label });
  box.checked = set.has(key);
  box.addEventListener('change', () => {
    if (box.checked) set.add(key);
    else set.delete(key);
    ticksChanged();
  });
  return box;
}

// Lines of the file that could not be read: the rest is shown, and the user
// is told what is missing, with the line numbers for a closer look.
function renderErrors(errors) {
  const box = clear($('detail-errors'));
  box.hidden = errors.length === 0;
  if (!errors.length) return;
  box.append(el('strong', {}, errors.length === 1
    ? 'One line of this file could not be read; what it held is not shown.'
    : `${count(errors.length)} lines of this file could not be read; what they held is not shown.`));
  const list = el('ul', {});
  for (const e of errors.slice(0, 20)) list.append(el('li', {}, `Line ${e.line}: ${e.text}`));
  if (errors.length > 20) list.append(el('li', {}, `… and ${count(errors.length - 20)} more`));
  box.append(el('details', {}, el('summary', {}, 'Which lines'), list));
}

function renderTrack(track, t) {
  const box = clear($('track-summary'));
  if (!track || !track.points) {
    box.append(el('p', { class: 'empty', id: 'track-empty' }, 'No track in this backup.'));
    return;
  }
  const facts = el('dl', { class: 'facts', id: 'track-facts' },
    el('dt', {}, 'Points'), el('dd', { id: 'track-points' }, count(track.points)));
  if (track.start || track.end) {
    const span = track.start && track.end ? (Date.parse(track.end) - Date.parse(track.start)) / 1000 : NaN;
    facts.append(el('dt', {}, 'From'), el('dd', { id: 'track-start' }, dateTime(track.start)));
    facts.append(el('dt', {}, 'To'), el('dd', { id: 'track-end' }, dateTime(track.end)));
    if (Number.isFinite(span)) facts.append(el('dt', {}, 'Duration'), el('dd', { id: 'track-duration' }, duration(span)));
  }
  if (Number.isFinite(track.length)) facts.append(el('dt', {}, 'Length'), el('dd', { id: 'track-length' }, distance(track.length)));
  box.append(facts);
  const tick = el('input', { type: 'checkbox', id: 'tick-track' });
  tick.checked = t.track;
  tick.addEventListener('change', () => {
    t.track = tick.checked;
    ticksChanged();
  });
  box.append(el('p', { class: 'choice' }, tick, el('label', { for: 'tick-track' }, ' Put the track back on the unit')));
}

function tickAllWaypoints(on) {
  const t = ticked(data.file);
  for (const w of data.waypoints || []) {
    if (on) t.waypoints.add(w.name);
    else t.waypoints.delete(w.name);
  }
  for (const box of $('wpt-list').querySelectorAll('input[type=checkbox]')) box.checked = on;
  ticksChanged();
}

// Routes refer to their points by name: a route sent without its waypoints
// may not be usable on the unit, so say which are missing and offer to tick them.
function routeNeeds() {
  const t = ticked(data.file);
  const have = new Set((data.waypoints || []).map((w) => w.name));
  const missing = new Set();
  for (const r of data.routes || []) {
    if (!t.routes.has(r.number)) continue;
    for (const p of r.points || []) if (have.has(p) && !t.waypoints.has(p)) missing.add(p);
  }
  return [...missing];
}

function ticksChanged() {
  const t = ticked(data.file);
  map.setTicked(t.waypoints);
  map.requestRender(false);
  const parts = [];
  if (t.waypoints.size) parts.push(plural(t.waypoints.size, 'waypoint', 'waypoints'));
  if (t.routes.size) parts.push(plural(t.routes.size, 'route', 'routes'));
  if (t.track) parts.push('the track');
  const any = parts.length > 0;
  $('tick-summary').textContent = any
    ? `Ticked to put back: ${parts.join(', ')}`
    : 'Tick waypoints, routes or the track below to put only those back on the unit.';
  $('restore-ticked-button').textContent = any ? 'Put ticked items on the unit…' : 'Put this backup on the unit…';
  $('tick-bar-restore').hidden = !any;

  const needs = routeNeeds();
  const note = clear($('route-needs'));
  note.hidden = needs.length === 0;
  if (needs.length) {
    const add = el('button', { type: 'button', class: 'btn small', id: 'tick-route-points' }, 'Tick them too');
    add.addEventListener('click', () => {
      for (const n of needs) t.waypoints.add(n);
      for (const row of $('wpt-list').querySelectorAll('tr')) {
        if (needs.includes(row.dataset.name)) row.querySelector('input').checked = true;
      }
      ticksChanged();
    });
    note.append(`The ticked routes go through ${plural(needs.length, 'waypoint', 'waypoints')} that ${needs.length === 1 ? 'is' : 'are'} not ticked: ${needs.join(', ')}. The unit needs them for the route. `, add);
  }
}

function showWaypointRow(name) {
  for (const row of $('wpt-list').querySelectorAll('tr')) {
    if (row.dataset.name !== name) continue;
    row.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
    row.classList.remove('flash');
    void row.offsetWidth; // restart the highlight
    row.classList.add('flash');
    row.querySelector('input')?.focus({ preventScroll: true });
  }
}

async function exportGpx() {
  const status = $('export-status');
  const button = $('export-button');
  button.disabled = true;
  status.classList.remove('bad');
  status.textContent = 'Saving as GPX…';
  try {
    const res = await post('/api/export', { file: data.file });
    clear(status);
    const link = el('a', { href: downloadUrl(res.file), download: res.file, id: 'export-download' }, `download ${res.file}`);
    status.append(`Saved ${res.file} in your library folder. `, link);
    link.click();
  } catch (e) {
    status.textContent = `Could not save as GPX: ${e.message}`;
    status.classList.add('bad');
  } finally {
    button.disabled = !data;
  }
}

function goRestore() {
  const scope = ticked(data.file);
  const any = scope.waypoints.size || scope.routes.size || scope.track;
  location.hash = `#restore/${encodeURIComponent(data.file)}${any ? '/ticked' : ''}`;
}
