// The Back up page: which lists, the file name, the running job with its
// progress and Cancel, and the outcome.

import { $, el, clear } from './dom.js';
import { post } from './api.js';
import { store, on, noteJob, fetchJob, refreshLibrary } from './store.js';
import { ask } from './dialog.js';
import { backupName, freeName, nameProblem, withExtension, plural, clock } from './format.js';
import { JobPanel, BUSY } from './jobpanel.js';
import { renderProgress } from './progress.js';
import { renderFailure, renderWarnings } from './outcome.js';

let panel = null;
let nameTouched = false;
const savedRoutes = new Map(); // job id -> routes in its backup, from the library

export function initBackup() {
  $('backup-form').addEventListener('submit', (e) => {
    e.preventDefault();
    startBackup();
  });
  $('backup-file').addEventListener('input', () => {
    nameTouched = true;
    $('backup-file-error').hidden = true;
  });
  panel = new JobPanel('backup', 'backup');
  on('state', (s) => {
    $('backup-folder').textContent = s.library || '';
    suggestName();
  });
  on('library', suggestName);
  on('job', (job) => {
    if (job.kind === 'backup' && panel.owns(job)) renderJob(job);
  });
}

function taken() {
  return new Set((store.library?.backups || []).map((b) => b.file));
}

function suggestName() {
  if (nameTouched) return;
  $('backup-file').value = freeName(backupName(store.state?.unit?.name), taken());
}

function chosenLists() {
  return ['waypoints', 'routes', 'track'].filter((n) => $(`backup-list-${n}`).checked);
}

function fieldError(text) {
  const node = $('backup-file-error');
  node.textContent = text;
  node.hidden = !text;
}

async function startBackup(overwrite = false) {
  const lists = chosenLists();
  if (!lists.length) {
    fieldError('Tick at least one of waypoints, routes or track history.');
    return;
  }
  const input = $('backup-file');
  const problem = nameProblem(input.value);
  if (problem) {
    fieldError(problem);
    input.focus();
    return;
  }
  const file = withExtension(input.value, '.wpt');
  input.value = file;
  fieldError('');
  panel.clear();
  $('backup-start').disabled = true;
  try {
    const { job } = await post('/api/backup', { lists, file, overwrite });
    panel.current = String(job);
    noteJob({ id: job, kind: 'backup', state: 'running', file, elapsed: 0, lists: Object.fromEntries(lists.map((l) => [l, { state: 'waiting', count: 0, total: null }])) });
    fetchJob(job).catch(() => {});
  } catch (e) {
    $('backup-start').disabled = false;
    if (e.code === 'exists') {
      const other = freeName(file, taken());
      const choice = await ask('A backup with this name exists', [
        `Your library already holds “${file}”.`,
        `Keep both saves the new backup as “${other}”. Replace it puts the new backup in place of the old one.`,
      ], [
        { label: 'Keep both', value: 'rename', kind: 'primary', id: 'overwrite-rename' },
        { label: 'Replace it', value: 'replace', kind: 'danger', id: 'overwrite-replace' },
        { label: 'Cancel', value: 'cancel', id: 'overwrite-cancel' },
      ]);
      if (choice === 'replace') startBackup(true);
      else if (choice === 'rename') {
        input.value = other === file ? `${file.replace(/\.wpt$/i, '')}-2.wpt` : other;
        nameTouched = true;
        startBackup(false);
      }
      return;
    }
    if (e.code === 'busy') fieldError(BUSY);
    else fieldError(e.message);
  }
}

function renderJob(job) {
  const title = job.state === 'running'
    ? `Backing up${job.file ? ` to ${job.file}` : ''}`
    : job.state === 'done' ? 'What was copied' : 'What had arrived when it stopped (not saved)';
  if (panel.render(job, title, savedRoutes.get(String(job.id)))) return;
  nameTouched = false;
  if (job.state === 'done') renderDone(job);
  else {
    renderFailure($('backup-result'), job);
    if (job.state === 'failed') {
      $('backup-result').querySelector('h2').after(el('p', {}, 'Your older backups are unchanged.'));
    }
  }
  panel.focusResult();
}

async function renderDone(job) {
  const card = clear($('backup-result'));
  card.dataset.outcome = 'done';
  card.append(el('h2', {}, 'Backup finished'));
  const summary = el('p', { id: 'backup-summary' }, summaryText(job, null));
  card.append(summary);
  const open = el('a', { class: 'btn primary big', id: 'backup-open', href: `#library/${encodeURIComponent(job.file || '')}` }, 'Show it on the map');
  card.append(el('div', { class: 'actions' }, open));
  renderWarnings(card, job);
  card.hidden = false;
  // The library knows the real number of routes (the job counts their lines).
  try {
    const lib = await refreshLibrary();
    const entry = lib.backups?.find((b) => b.file === job.file);
    if (entry) {
      summary.textContent = summaryText(job, entry);
      savedRoutes.set(String(job.id), entry.routes);
      const bars = $('backup-progress');
      if (bars.dataset.job === String(job.id)) renderProgress(bars, job, entry.routes);
    }
  } catch {
    // the summary from the job's counts stays
  }
}

function summaryText(job, entry) {
  const l = job.lists || {};
  const parts = [];
  if (l.waypoints) parts.push(plural(entry ? entry.waypoints : l.waypoints.count, 'waypoint', 'waypoints'));
  if (l.routes) parts.push(entry ? plural(entry.routes, 'route', 'routes') : 'the routes');
  if (l.track) parts.push(plural(entry ? entry.trackPoints : l.track.count, 'track point', 'track points'));
  const what = parts.length > 1 ? `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]}` : parts[0] || 'Nothing';
  return `${what} saved in ${job.file || 'the backup'} (took ${clock(job.elapsed)}).`;
}
