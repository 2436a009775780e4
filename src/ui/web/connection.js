// The Connection page: which port, speed and handshake (saved in the user's
// settings file as soon as they change), finding the unit and identifying it.

import { $, el, clear } from './dom.js';
import { get, post } from './api.js';
import { store, on, noteJob, fetchJob, limits } from './store.js';
import { advise, headline } from './advice.js';
import { appendProgramWords } from './outcome.js';
import { BUSY } from './jobpanel.js';
import { plural } from './format.js';

let devices = [];
let watching = null; // id of the identify/find job this page started or shows

export function initConnection() {
  $('conn-devices-refresh').addEventListener('click', loadDevices);
  for (const id of ['conn-device', 'conn-speed', 'conn-handshake']) {
    $(id).addEventListener('change', saveSettings);
  }
  $('conn-device').addEventListener('change', showDevicePath);
  $('find-button').addEventListener('click', () => start('/api/find', 'Looking for your unit on each port…'));
  $('identify-button').addEventListener('click', () => start('/api/identify', 'Asking the unit who it is…'));
  on('state', renderState);
  on('job', (job) => {
    if (job.kind !== 'identify' && job.kind !== 'find') return;
    if (watching === null && job.state === 'running') watching = String(job.id);
    if (String(job.id) === watching) renderJob(job);
  });
  loadDevices();
}

async function loadDevices() {
  const select = $('conn-device');
  const button = $('conn-devices-refresh');
  button.disabled = true;
  try {
    devices = (await get('/api/devices')).devices || [];
  } catch (e) {
    devices = [];
    $('conn-device-help').textContent = e.message;
  } finally {
    button.disabled = false;
  }
  fillDevices(select);
}

function fillDevices(select) {
  const saved = store.state?.settings?.device || '';
  clear(select);
  if (!devices.length && !saved) {
    select.append(el('option', { value: '' }, 'No serial ports found'));
    select.disabled = true;
    $('conn-device-help').textContent = 'Plug in the cable, then press Look again.';
    return;
  }
  select.disabled = false;
  for (const d of devices) {
    select.append(el('option', { value: d.path }, d.label || d.path));
  }
  if (saved && !devices.some((d) => d.path === saved)) {
    select.append(el('option', { value: saved }, `${saved} (not plugged in?)`));
  }
  select.value = saved || devices[0]?.path || '';
  showDevicePath();
}

function showDevicePath() {
  const path = $('conn-device').value;
  const d = devices.find((x) => x.path === path);
  const help = $('conn-device-help');
  if (!path) help.textContent = '';
  else if (!d) help.textContent = 'This port is in your settings but was not found now. Plug the cable in, then press Look again.';
  else help.textContent = d.label && d.label !== d.path ? d.path : '';
}

function renderState(state) {
  const s = state.settings || {};
  const bad = $('conn-settings-error');
  bad.hidden = !s.error;
  bad.textContent = s.error ? `Your settings file could not be read: ${s.error}` : '';
  const select = $('conn-device');
  if (s.device && ![...select.options].some((o) => o.value === s.device)) fillDevices(select);
  else if (s.device && document.activeElement !== select) select.value = s.device;
  if (s.speed && document.activeElement !== $('conn-speed')) $('conn-speed').value = String(s.speed);
  $('conn-handshake').checked = !!s.handshake;
  showDevicePath();
  renderUnit(state.unit);
}

function renderUnit(unit) {
  const stale = !!unit && !store.unitAnswering;
  $('unit-empty').hidden = !!unit;
  $('unit-facts').hidden = !unit;
  $('unit-next').hidden = !unit || stale;
  $('unit-title').textContent = stale ? 'Last unit seen' : 'Your unit';
  $('unit-stale').hidden = !stale;
  if (!unit) return;
  const l = unit.limits || {};
  const most = limits(); // with the defaults the restore's warning uses
  $('unit-model').textContent = unit.name || 'Unknown';
  $('unit-type').textContent = unit.type ?? '';
  $('unit-firmware').textContent = unit.revision || '';
  $('unit-family').textContent = unit.family ? `${unit.family} family` : 'Unknown (treated as the 315 family)';
  $('unit-databases').textContent = unit.databases || '';
  $('unit-limit-waypoints').textContent = most.waypoints;
  $('unit-limit-comments').textContent = most.comments;
  const parts = [];
  if (l.name) parts.push(`up to ${plural(l.name, 'character', 'characters')}`);
  if (l.comment) parts.push(`comments up to ${l.comment} characters`);
  $('unit-limit-names').textContent = parts.join(', ');
}

async function saveSettings() {
  const status = $('conn-saved');
  const body = {
    device: $('conn-device').value,
    speed: Number($('conn-speed').value),
    handshake: $('conn-handshake').checked,
  };
  status.textContent = 'Saving…';
  status.classList.remove('bad');
  try {
    const res = await post('/api/settings', body);
    if (store.state) store.state.settings = res.settings || { ...store.state.settings, ...body };
    const file = res.settings?.file || store.state?.settings?.file;
    status.textContent = file ? `Saved in ${file}.` : 'Saved.';
  } catch (e) {
    status.textContent = `Not saved: ${e.message}`;
    status.classList.add('bad');
  }
}

function busy(on) {
  $('find-button').disabled = on;
  $('identify-button').disabled = on;
}

async function start(path, text) {
  const status = $('conn-status');
  $('conn-problem').hidden = true;
  status.classList.remove('bad');
  busy(true);
  status.textContent = text;
  try {
    const { job } = await post(path, {});
    watching = String(job);
    noteJob({ id: job, kind: path.endsWith('find') ? 'find' : 'identify', state: 'running', lists: {} });
    fetchJob(job).catch(() => {});
  } catch (e) {
    busy(false);
    status.textContent = e.code === 'busy' ? BUSY : e.message;
  }
}

function renderJob(job) {
  const status = $('conn-status');
  if (job.state === 'running') {
    busy(true);
    status.textContent = job.kind === 'find' ? 'Looking for your unit on each port…' : 'Asking the unit who it is…';
    return;
  }
  busy(false);
  watching = null;
  status.classList.toggle('bad', job.state === 'failed');
  if (job.state === 'done') {
    const u = job.unit || store.state?.unit;
    const port = devices.find((d) => d.path === job.device)?.label || job.device || '';
    if (job.kind === 'find') status.textContent = `Found ${u?.name || 'your unit'}${port ? ` on ${port}` : ''}.`;
    else status.textContent = u?.name ? `${headline(job)}: ${u.name}` : 'The unit answered.';
    if (job.unit && store.state) {
      store.state.unit = job.unit;
      renderUnit(job.unit);
    }
    return;
  }
  status.textContent = headline(job);
  const box = clear($('conn-problem'));
  const a = advise(job);
  if (a.what) box.append(el('p', { class: 'what' }, a.what));
  box.append(el('ul', {}, a.steps.map((s) => el('li', {}, s))));
  appendProgramWords(box, job, { id: 'conn-error-message' });
  box.hidden = job.state === 'cancelled';
}
