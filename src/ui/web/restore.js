// The Restore page: a whole backup or the ticked items, a warning before the
// unit's limits are passed, the running job with Cancel, and the outcome.
// A GPX file (chosen or dropped on the page) is first prepared for the unit
// on the server, and the page shows what that changed before anything is sent.

import { $, el, clear } from './dom.js';
import { get, post, upload } from './api.js';
import { store, on, noteJob, fetchJob, limits, refreshLibrary } from './store.js';
import { ask } from './dialog.js';
import { count, plural, clock } from './format.js';
import { JobPanel, BUSY } from './jobpanel.js';
import { renderFailure, renderWarnings, appendProgramWords } from './outcome.js';
import { ticked, tickedCount, items } from './selection.js';

let panel = null;
const checkAsked = new Set(); // ids of restore jobs started with the read-back check
const sentRoutes = new Map(); // job id -> routes it sends, where the library says
let wanted = { file: '', scope: 'all' }; // what the address asked for
const details = new Map(); // file -> /api/backup answer, for the limit check

export function initRestore() {
  $('restore-form').addEventListener('submit', (e) => {
    e.preventDefault();
    startRestore();
  });
  $('restore-file').addEventListener('change', () => {
    wanted.file = $('restore-file').value;
    $('import-panel').hidden = true;
    update();
  });
  for (const r of document.querySelectorAll('input[name="restore-scope"]')) r.addEventListener('change', checkLimits);
  $('restore-choose-items').addEventListener('click', (e) => {
    e.preventDefault();
    const f = $('restore-file').value;
    if (f) location.hash = `#library/${encodeURIComponent(f)}`;
  });
  panel = new JobPanel('restore', 'restore');
  $('gpx-open').addEventListener('click', () => $('gpx-input').click());
  $('gpx-open-library').addEventListener('click', () => $('gpx-input-library').click());
  for (const id of ['gpx-input', 'gpx-input-library']) {
    $(id).addEventListener('change', (e) => {
      const file = e.target.files?.[0];
      e.target.value = '';
      if (file) importGpx(file);
    });
  }
  on('library', () => {
    details.clear(); // a backup may have been written again
    fillFiles();
  });
  on('state', checkLimits);
  on('job', (job) => {
    if (job.kind === 'restore' && panel.owns(job)) renderJob(job);
  });
  initDrop();
}

// Called by the router for #restore, #restore/FILE and #restore/FILE/ticked.
export function showRestore(file, scope) {
  if (file) wanted = { file, scope: scope === 'ticked' ? 'ticked' : 'all' };
  fillFiles();
  if (file) $(wanted.scope === 'ticked' ? 'restore-scope-ticked' : 'restore-scope-all').checked = true;
  update();
}

function fillFiles() {
  const select = $('restore-file');
  const backups = store.library?.backups || [];
  const keep = wanted.file || select.value;
  clear(select);
  if (!backups.length) select.append(el('option', { value: '' }, 'No backups yet'));
  for (const b of backups) select.append(el('option', { value: b.file }, b.file));
  if (keep && backups.some((b) => b.file === keep)) select.value = keep;
  update();
}

function update() {
  const file = $('restore-file').value;
  const n = file ? tickedCount(file) : 0;
  const tickedBox = $('restore-scope-ticked');
  tickedBox.disabled = n === 0;
  if (n === 0 && tickedBox.checked) $('restore-scope-all').checked = true;
  const t = file ? ticked(file) : null;
  const parts = [];
  if (t?.waypoints.size) parts.push(`${plural(t.waypoints.size, 'waypoint', 'waypoints')} (${someNames([...t.waypoints])})`);
  if (t?.routes.size) parts.push(`${t.routes.size === 1 ? 'route' : 'routes'} ${someNames([...t.routes].sort((a, b) => a - b))}`);
  if (t?.track) parts.push('the track');
  $('restore-scope-ticked-text').textContent = n ? `Only the items I ticked: ${parts.join(', ')}` : 'Only the items I tick (none ticked yet)';
  const entry = store.library?.backups?.find((b) => b.file === file);
  const all = entry ? [[entry.waypoints, 'waypoint', 'waypoints'], [entry.routes, 'route', 'routes'], [entry.trackPoints, 'track point', 'track points']]
    .filter(([n]) => n > 0).map(([n, one, many]) => plural(n, one, many)) : [];
  $('restore-scope-all-text').textContent = all.length ? `Everything in this backup: ${all.join(', ')}` : 'Everything in this backup';
  $('restore-start').disabled = !file || panel.current !== null;
  checkLimits();
}

// Up to eight names, then how many more.
function someNames(names) {
  const shown = names.slice(0, 8).join(', ');
  return names.length > 8 ? `${shown} and ${count(names.length - 8)} more` : shown;
}

async function backupDetails(file) {
  if (!details.has(file)) details.set(file, get('/api/backup', { file }).catch(() => null));
  return details.get(file);
}

// What will be sent, as far as the unit's limits care.
async function planned() {
  const file = $('restore-file').value;
  if (!file) return null;
  const b = await backupDetails(file);
  if (!b) return null;
  const all = b.waypoints || [];
  const wpts = $('restore-scope-ticked').checked ? all.filter((w) => ticked(file).waypoints.has(w.name)) : all;
  return { file, waypoints: wpts.length, comments: wpts.filter((w) => w.comment).length };
}

async function limitProblems() {
  const p = await planned();
  if (!p) return [];
  const l = limits();
  const out = [];
  if (p.waypoints > l.waypoints) {
    out.push(`You are about to send ${count(p.waypoints)} waypoints, but the unit takes at most ${count(l.waypoints)} at a time. `
      + `Tick at most ${count(l.waypoints)} and send only those, or the unit will not keep the rest.`);
  }
  if (p.comments > l.comments) {
    out.push(`${count(p.comments)} of these waypoints have a comment, but the unit keeps comments on at most ${count(l.comments)} of them. `
      + 'The others arrive without their comment.');
  }
  return out;
}

let limitSeq = 0;
async function checkLimits() {
  // Only for the page in view: it may read the chosen backup.
  if (document.body.dataset.view !== 'restore') return;
  const seq = ++limitSeq;
  const problems = await limitProblems();
  if (seq !== limitSeq) return;
  const box = clear($('restore-limit-warning'));
  box.hidden = problems.length === 0;
  if (problems.length) {
    box.append(el('strong', {}, 'More than the unit can hold'));
    for (const p of problems) box.append(el('p', {}, p));
  }
}

async function startRestore() {
  const file = $('restore-file').value;
  if (!file) return;
  const onlyTicked = $('restore-scope-ticked').checked;
  const problems = await limitProblems();
  if (problems.length) {
    const go = await ask('More than the unit can hold', problems, [
      { label: 'Send anyway', value: 'send', kind: 'danger', id: 'limit-send' },
      { label: 'Go back', value: 'back', kind: 'primary', id: 'limit-back' },
    ]);
    if (go !== 'send') return;
  }
  panel.clear();
  $('import-panel').hidden = true;
  $('restore-start').disabled = true;
  const check = $('restore-check').checked;
  const body = { file, items: onlyTicked ? items(file) : null, check };
  const routes = onlyTicked ? body.items.routes.length : store.library?.backups?.find((b) => b.file === file)?.routes;
  try {
    const { job } = await post('/api/restore', body);
    panel.current = String(job);
    if (check) checkAsked.add(panel.current);
    sentRoutes.set(panel.current, routes);
    noteJob({ id: job, kind: 'restore', state: 'running', file, elapsed: 0, lists: {} });
    fetchJob(job).catch(() => {});
  } catch (e) {
    $('restore-start').disabled = false;
    const card = clear($('restore-result'));
    card.dataset.outcome = 'refused';
    card.append(el('h2', {}, 'Nothing was sent'));
    card.append(el('p', {}, e.code === 'busy' ? BUSY : e.message));
    card.hidden = false;
  }
}

function renderJob(job) {
  const title = job.state === 'running'
    ? `Sending ${job.file || ''} to the unit`
    : job.state === 'done' || job.check ? 'What was sent' : 'What was sent before it stopped';
  if (panel.render(job, title, sentRoutes.get(String(job.id)))) return;
  update();
  const card = $('restore-result');
  if (job.state === 'done' || job.exitCode === 170) renderDone(card, job);
  else renderFailure(card, job);
  panel.focusResult();
}

function renderDone(card, job) {
  clear(card);
  const s = job.check?.summary;
  let differ = 0;
  let missing = 0;
  for (const v of Object.values(s || {})) {
    differ += v.differ || 0;
    missing += v.missing || 0;
  }
  const clean = differ === 0 && missing === 0;
  card.dataset.outcome = job.check ? (clean ? 'checked' : 'differs') : job.exitCode === 170 ? 'differs' : 'done';
  if (!job.check && job.exitCode === 170) {
    // Everything was sent; the read-back found differences but gave no list.
    card.append(el('h2', {}, 'Sent, but the unit holds something else'));
    card.append(el('p', {}, 'Reading it back found items that differ from what was sent or are missing, but Trelkin gave no list of them.'));
    appendProgramWords(card, job, { test: 'error-message' });
  } else if (!job.check) {
    card.append(el('h2', {}, 'Sent to the unit'));
    card.append(el('p', {}, `${job.file || 'The backup'} was sent in ${clock(job.elapsed)}.`));
    if (checkAsked.has(String(job.id))) {
      card.append(el('p', { class: 'notice', id: 'restore-no-check' }, 'Trelkin gave no result of reading it back, so what the unit holds was not checked.'));
    }
  } else if (clean) {
    card.append(el('h2', {}, 'Sent and checked'));
    card.append(el('p', {}, 'The unit holds exactly what was sent.'));
  } else {
    card.append(el('h2', {}, 'Sent, but the unit holds something else'));
    const bits = [];
    if (differ) bits.push(`${plural(differ, 'item differs', 'items differ')}`);
    if (missing) bits.push(`${plural(missing, 'item is', 'items are')} missing`);
    card.append(el('p', {}, `${bits.join(' and ')} from what was sent.`));
  }
  if (job.check) {
    card.append(el('div', { class: 'actions' }, el('a', { class: 'btn primary big', href: '#verify', id: 'restore-see-check' }, 'See item by item')));
  }
  renderWarnings(card, job);
  card.hidden = false;
}

// The import's changes in a user's words; a kind not listed is shown with
// its dashes as spaces.
const CHANGE_WORDS = {
  'name-shortened': 'Name shortened',
  'name-characters': 'Characters in the name replaced',
  'name-unique': 'Name made unique',
  'name-made-up': 'Name given (it had none)',
  'comment-cut': 'Comment shortened',
  'comment-characters': 'Characters in the comment replaced',
  'comment-dropped': 'Comment left out (the unit keeps no more)',
  'icon-mapped': 'Symbol matched',
  'icon-defaulted': 'Unknown symbol, the default used',
  'route-point-added': 'Route point made a waypoint',
  'route-point-dropped': 'Route point left out',
  'route-points-dropped': 'Route points left out',
  'route-dropped': 'Route left out',
  'no-position': 'Left out: no position',
  'track-point-no-time': 'Track points without a time',
  'waypoints-dropped': 'Waypoints left out (the unit is full)',
};

function changeRow(c, first) {
  const item = Number.isFinite(c.count) ? `${count(c.count)} ${c.count === 1 ? 'item' : 'items'}${c.item ? `: ${c.item}` : ''}` : c.item || '';
  return el('tr', { dataset: { test: 'import-change', kind: c.kind || '', item: c.item || '' }, class: first ? 'first' : 'more' },
    el('td', { class: 'name' }, first ? item : ''),
    el('td', {}, changeWords(c.kind)),
    el('td', {}, c.from ?? ''),
    el('td', {}, c.to ?? ''));
}

// The changes of one item together, items in the order they first appear.
function showChanges(changes) {
  const body = clear($('import-change-list'));
  $('import-nochanges').hidden = changes.length > 0;
  $('import-changes').hidden = changes.length === 0;
  const groups = new Map();
  for (const c of changes) {
    const key = Number.isFinite(c.count) ? `\u0000${c.kind}` : c.item || '';
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(c);
  }
  for (const group of groups.values()) group.forEach((c, i) => body.append(changeRow(c, i === 0)));
}

function changeWords(kind) {
  const k = String(kind || '');
  if (CHANGE_WORDS[k]) return CHANGE_WORDS[k];
  const words = k.replace(/[-_]+/g, ' ').trim();
  return words ? words[0].toUpperCase() + words.slice(1) : 'Changed';
}

export async function importGpx(file) {
  location.hash = '#restore';
  // The outcome of an earlier restore is not about this file.
  if (panel.current === null) panel.clear();
  const box = $('import-panel');
  box.hidden = false;
  box.dataset.state = 'running';
  $('import-title').textContent = `Preparing ${file.name} for your unit…`;
  $('import-summary').textContent = '';
  showChanges([]);
  $('import-nochanges').hidden = true;
  try {
    const res = await upload('/api/import', { name: file.name }, file);
    box.dataset.state = 'done';
    $('import-title').textContent = `${file.name} is ready to send`;
    const s = res.summary || {};
    const what = [];
    if (s.waypoints > 0) what.push(plural(s.waypoints, 'waypoint', 'waypoints'));
    if (s.routes > 0) what.push(plural(s.routes, 'route', 'routes'));
    if (s.trackPoints > 0) what.push(plural(s.trackPoints, 'track point', 'track points'));
    const unitName = store.state?.unit?.name;
    const family = s.family || store.state?.unit?.family;
    const rules = unitName
      ? ` Names, comments and symbols were made to suit your ${unitName}${family ? ` (${family} family)` : ''}.`
      : ' No unit is identified yet, so names, comments and symbols were made to suit every unit.';
    $('import-summary').textContent = `Saved as ${res.file}${what.length ? ` with ${what.join(', ')}` : ''}.${rules}`
      + ' Check the changes below, then press Send to unit.';
    showChanges(res.changes || []);
    details.delete(res.file);
    await refreshLibrary().catch(() => {});
    wanted = { file: res.file, scope: 'all' };
    showRestore(res.file, 'all');
  } catch (e) {
    box.dataset.state = 'failed';
    $('import-title').textContent = `${file.name} could not be prepared`;
    $('import-summary').textContent = e.status === 413
      ? 'The file is too large (at most 64 MiB).'
      : `${e.message} Nothing was saved or sent.`;
    showChanges(e.body?.changes || []);
    $('import-nochanges').hidden = true;
  }
}

// A GPX file dropped anywhere on the page.
function initDrop() {
  const overlay = $('drop-zone');
  let depth = 0;
  const hasFiles = (e) => [...(e.dataTransfer?.types || [])].includes('Files');
  window.addEventListener('dragenter', (e) => {
    if (!hasFiles(e)) return;
    depth++;
    overlay.hidden = false;
  });
  window.addEventListener('dragleave', () => {
    depth = Math.max(0, depth - 1);
    if (!depth) overlay.hidden = true;
  });
  window.addEventListener('dragover', (e) => {
    if (hasFiles(e)) e.preventDefault();
  });
  window.addEventListener('drop', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    depth = 0;
    overlay.hidden = true;
    const file = e.dataTransfer.files[0];
    if (!file) return;
    if (!/\.gpx$/i.test(file.name)) {
      $('import-panel').hidden = false;
      $('import-panel').dataset.state = 'failed';
      $('import-title').textContent = `${file.name} is not a GPX file`;
      $('import-summary').textContent = 'Drop a file that ends in .gpx, as map programs and phones save them.';
      showChanges([]);
      $('import-nochanges').hidden = true;
      location.hash = '#restore';
      return;
    }
    importGpx(file);
  });
}
