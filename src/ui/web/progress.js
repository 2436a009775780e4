// A running job's progress: one bar per list with the count so far, and the
// elapsed time and rate. A backup does not know its totals beforehand, so its
// bars move as a band until the list ends; a restore's bars fill up.

import { el, clear } from './dom.js';
import { count, clock, rate, plural } from './format.js';

const LIST_NAMES = { waypoints: 'Waypoints', routes: 'Routes', track: 'Track' };
const UNITS = { waypoints: ['waypoint', 'waypoints'], track: ['point', 'points'] };

// Route counts are the lines a route travels in (a line holds up to two of
// its points), not routes, and would disagree with the number of routes
// given everywhere else: routes show their state, and once done the number
// of routes when the page knows it (routes, from the backup's summary).
function stateText(list, name, job, routes) {
  const nouns = UNITS[name];
  const n = list.count ?? 0;
  const unsaved = job.kind === 'backup' && job.state !== 'running' && job.state !== 'done';
  if (list.state === 'waiting') return unsaved ? 'Not reached' : 'Waiting';
  if (!nouns) {
    if (list.state === 'done' && !unsaved && name === 'routes' && Number.isFinite(routes)) {
      return `Done: ${plural(routes, 'route', 'routes')}`;
    }
    if (list.state === 'done') return unsaved ? 'Received, not saved' : 'Done';
    if (job.state !== 'running') return 'Stopped';
    return job.kind === 'restore' ? 'Sending…' : 'Receiving…';
  }
  const what = `${count(n)} ${n === 1 ? nouns[0] : nouns[1]}`;
  if (unsaved) return `${what} received, not saved`;
  if (list.state === 'done') return `Done: ${what}`;
  if (Number.isFinite(list.total)) return `${what} of ${count(list.total)}`;
  return `${what} so far`;
}

// routes: how many routes the job moved, when known (the lines are counted).
export function renderProgress(container, job, routes) {
  const order = ['waypoints', 'routes', 'track'].filter((n) => job.lists && job.lists[n]);
  // Rebuild only when the set of lists changes, so the bars animate smoothly.
  const key = order.join(',');
  if (container.dataset.key !== key || container.dataset.job !== String(job.id)) {
    clear(container);
    container.dataset.key = key;
    container.dataset.job = String(job.id);
    for (const name of order) {
      const label = el('span', { class: 'p-label', id: `${container.id}-${name}-label` }, LIST_NAMES[name] || name);
      const fill = el('div', { class: 'p-fill' });
      const bar = el('div', {
        class: 'p-bar', role: 'progressbar', 'aria-labelledby': label.id,
      }, fill);
      const text = el('span', { class: 'p-text', dataset: { test: 'progress-text' } });
      container.append(el('div', { class: 'p-row', dataset: { list: name, test: `progress-${name}` } }, label, bar, text));
    }
  }
  for (const name of order) {
    const list = job.lists[name];
    const row = container.querySelector(`[data-list="${name}"]`);
    const bar = row.querySelector('.p-bar');
    const fill = row.querySelector('.p-fill');
    const known = Number.isFinite(list.total) && list.total > 0;
    let state = list.state || 'waiting';
    if (job.state !== 'running' && state === 'running') state = 'stopped';
    row.dataset.state = state;
    row.classList.toggle('unsaved', job.kind === 'backup' && job.state !== 'running' && job.state !== 'done');
    row.dataset.count = String(list.count ?? 0);
    row.classList.toggle('indeterminate', state === 'running' && !known);
    row.classList.toggle('counted', known);
    let share = 0;
    if (state === 'done') share = 1;
    else if (known) share = Math.min(1, (list.count ?? 0) / list.total);
    fill.style.width = `${(share * 100).toFixed(1)}%`;
    if (known || state === 'done') {
      bar.setAttribute('aria-valuemin', '0');
      bar.setAttribute('aria-valuemax', '100');
      bar.setAttribute('aria-valuenow', String(Math.round(share * 100)));
    } else {
      bar.removeAttribute('aria-valuenow');
    }
    const text = stateText(list, name, job, routes);
    bar.setAttribute('aria-valuetext', text);
    row.querySelector('.p-text').textContent = text;
  }
}

// Whether any list of the job got under way (else its bars say nothing).
export function anyListStarted(job) {
  return Object.values(job.lists || {}).some((l) => l.state && l.state !== 'waiting');
}

export function renderMeta(elapsedNode, rateNode, job) {
  elapsedNode.textContent = `Time: ${clock(job.elapsed)}`;
  const running = Object.values(job.lists || {}).find((l) => l.state === 'running');
  const r = running ? rate(running.rate) : '';
  rateNode.textContent = r ? `· ${r}` : '';
}
