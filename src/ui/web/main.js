// Starts the page: reads the server's state and library, listens for its
// events, and shows the view the address names (#connection, #backup,
// #library, #library/FILE, #restore[/FILE[/ticked]], #verify).

import { $ } from './dom.js';
import { post } from './api.js';
import { store, on, listen, stopListening, refreshState, refreshLibrary, runningJob } from './store.js';
import { ask } from './dialog.js';
import { count } from './format.js';
import { initConnection } from './connection.js';
import { initBackup } from './backup.js';
import { initLibrary } from './library.js';
import { initDetail, openBackup } from './detail.js';
import { initRestore, showRestore } from './restore.js';
import { initVerify } from './verify.js';

const JOB_VIEW = { backup: 'backup', restore: 'restore', identify: 'connection', find: 'connection' };
const JOB_WORDS = { backup: 'Backing up', restore: 'Sending to unit', identify: 'Identifying', find: 'Looking for the unit' };

// reread: whether to ask for the library again for Library and Restore (false
// only at the start, which has just read it). Backups copied into the folder
// while the page is open then appear when either is shown.
function route(reread = true) {
  const parts = location.hash.replace(/^#/, '').split('/').map((p) => {
    try {
      return decodeURIComponent(p);
    } catch {
      return '';
    }
  });
  let view = parts[0] || '';
  if (view === 'library' && parts[1]) view = 'detail';
  if (!document.querySelector(`.view[data-view="${CSS.escape(view)}"]`) || view === 'stopped') {
    view = store.library?.backups?.length || store.state?.unit ? 'backup' : 'connection';
  }
  showView(view);
  if (reread && (view === 'library' || view === 'restore')) refreshLibrary().catch(() => {});
  if (view === 'detail') openBackup(parts[1]);
  if (view === 'restore') showRestore(parts[1], parts[2]);
}

function showView(view) {
  if (document.body.dataset.view !== view || view === 'detail') window.scrollTo(0, 0);
  for (const v of document.querySelectorAll('.view')) v.hidden = v.dataset.view !== view;
  const tab = view === 'detail' ? 'library' : view;
  for (const a of document.querySelectorAll('.tabs a')) {
    if (a.dataset.view === tab) a.setAttribute('aria-current', 'page');
    else a.removeAttribute('aria-current');
  }
  document.body.dataset.view = view;
}

function renderUnitPill() {
  const u = store.state?.unit;
  const pill = $('unit-pill');
  pill.dataset.state = !u ? 'none' : store.unitAnswering ? 'known' : 'silent';
  $('unit-pill-text').textContent = !u ? 'No unit found yet' : store.unitAnswering ? `${u.name || 'Unit'}` : `${u.name || 'Unit'}: not answering`;
  pill.title = u ? `Connected unit: ${u.name}, firmware ${u.revision || '?'}` : 'Go to Connection to find your unit';
}

function renderJobPill() {
  const job = runningJob();
  const pill = $('job-pill');
  pill.hidden = !job;
  if (!job) return;
  const lists = Object.values(job.lists || {});
  const n = lists.reduce((sum, l) => sum + (l.count || 0), 0);
  $('job-pill-text').textContent = `${JOB_WORDS[job.kind] || 'Working'}${n ? ` · ${count(n)}` : ''}`;
  pill.setAttribute('href', `#${JOB_VIEW[job.kind] || 'backup'}`);
}

async function quit() {
  const job = runningJob();
  const body = job
    ? ['A job is still running. Quitting stops it first; the unit is switched back to normal and an older backup is kept.']
    : ['Trelkin stops and this page no longer works until you start Trelkin again.'];
  const choice = await ask('Quit Trelkin?', body, [
    { label: job ? 'Stop the job and quit' : 'Quit', value: 'quit', kind: 'danger', id: 'quit-confirm' },
    { label: 'Keep working', value: 'stay', kind: 'primary', id: 'quit-cancel' },
  ]);
  if (choice !== 'quit') return;
  stopListening();
  try {
    await post('/api/quit', {});
  } catch {
    // It may already be gone; the page says it has stopped either way.
  }
  $('offline-banner').hidden = true;
  for (const id of ['quit-button', 'unit-pill', 'job-pill']) $(id).hidden = true;
  document.querySelector('.tabs').hidden = true;
  showView('stopped');
}

async function start() {
  // A fault in one view must not leave the others dead.
  for (const init of [initConnection, initBackup, initLibrary, initDetail, initRestore, initVerify]) {
    try {
      init();
    } catch (e) {
      console.error(e);
    }
  }
  on('state', renderUnitPill);
  on('state', renderJobPill);
  on('job', renderJobPill);
  on('connection', (up) => {
    $('offline-banner').hidden = up;
  });
  $('quit-button').addEventListener('click', quit);
  window.addEventListener('hashchange', () => route());
  // A click on the tab already shown changes no address, but reads again too.
  document.querySelector('.tabs').addEventListener('click', (e) => {
    const tab = e.target.closest('a');
    if (tab && tab.getAttribute('href') === location.hash) route();
  });
  listen();
  try {
    await Promise.all([refreshState(), refreshLibrary()]);
  } catch (e) {
    const banner = $('offline-banner');
    banner.textContent = e.message;
    banner.hidden = false;
  }
  route(false);
  document.body.dataset.ready = 'true';
}

start();
