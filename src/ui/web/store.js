// What the page knows about the server (state, library, jobs), kept in one
// place and announced to the views that show it. The server pushes changes as
// Server-Sent Events; nothing here polls.

import { get } from './api.js';

const listeners = new Map();

export const store = {
  state: null,
  // False after an identify or find that got no answer: the state's unit is
  // then only the last one seen.
  unitAnswering: true,
  library: null,
  jobs: new Map(),
  connected: true,
};

export function on(type, fn) {
  if (!listeners.has(type)) listeners.set(type, new Set());
  listeners.get(type).add(fn);
}

export function emit(type, data) {
  for (const fn of listeners.get(type) || []) {
    try {
      fn(data);
    } catch (e) {
      console.error(e);
    }
  }
}

export async function refreshState() {
  store.state = await get('/api/state');
  for (const job of store.state.jobs || []) noteJob(job);
  emit('state', store.state);
  return store.state;
}

// Answers may come back out of order: one that an answer to a later request
// has overtaken is not shown.
let librarySent = 0;
let libraryShown = 0;

export async function refreshLibrary() {
  const seq = ++librarySent;
  const lib = await get('/api/library');
  if (seq < libraryShown) return store.library;
  libraryShown = seq;
  store.library = lib;
  emit('library', store.library);
  return store.library;
}

export function noteJob(job) {
  if (!job || job.id === undefined || job.id === null) return;
  const id = String(job.id);
  const old = store.jobs.get(id);
  // Events may overtake a fetch of the same job: never go back from an end.
  if (old && old.state !== 'running' && job.state === 'running') return;
  store.jobs.set(id, job);
  const ended = old?.state === 'running' || (!old && job.state !== 'running');
  if (ended && job.state !== 'running') noteAnswer(job);
  emit('job', job);
}

// Whether the unit answered the job that just ended: any job that finished
// did; an identify or find that failed, or a job whose unit was silent from
// the start, did not. A cancel says nothing either way.
function noteAnswer(job) {
  let answering = store.unitAnswering;
  if (job.state === 'done') answering = true;
  else if (job.state === 'failed' && (job.kind === 'identify' || job.kind === 'find' || job.exitCode === 151)) answering = false;
  if (answering !== store.unitAnswering) {
    store.unitAnswering = answering;
    if (store.state) emit('state', store.state);
  }
}

export async function fetchJob(id) {
  noteJob(await get(`/api/jobs/${encodeURIComponent(id)}`));
}

export function runningJob() {
  for (const job of store.jobs.values()) if (job.state === 'running') return job;
  return null;
}

export function unit() {
  return store.state?.unit || null;
}

// The unit's limits as it reported them, or those every family shares.
export function limits() {
  const l = unit()?.limits || {};
  return { waypoints: l.waypoints ?? 500, comments: l.comments ?? 200, name: l.name, comment: l.comment ?? 46 };
}

let source = null;
export function listen() {
  if (source) return;
  source = new EventSource('/api/events');
  source.addEventListener('job', (e) => {
    try {
      noteJob(JSON.parse(e.data));
    } catch (err) {
      console.error(err);
    }
  });
  source.addEventListener('state', () => {
    refreshState().catch(() => {});
    refreshLibrary().catch(() => {});
  });
  source.addEventListener('open', () => {
    if (!store.connected) {
      store.connected = true;
      emit('connection', true);
      // Catch up on whatever happened while the line was down.
      refreshState().catch(() => {});
      refreshLibrary().catch(() => {});
      for (const job of store.jobs.values()) if (job.state === 'running') fetchJob(job.id).catch(() => {});
    }
  });
  source.addEventListener('error', () => {
    if (store.connected) {
      store.connected = false;
      emit('connection', false);
    }
    // The browser retries by itself unless the server refused the stream;
    // then try again now and then, in case Trelkin was only restarting.
    if (source && source.readyState === EventSource.CLOSED) {
      source = null;
      setTimeout(() => {
        if (!stopped) listen();
      }, 5000);
    }
  });
}

let stopped = false;

export function stopListening() {
  stopped = true;
  source?.close();
  source = null;
}
