// The Verify page: what the read-back after the last restore found, list by
// list and item by item, with each differing field as sent and as the unit
// holds it.

import { $, el, clear } from './dom.js';
import { count, plural } from './format.js';
import { on } from './store.js';

const LISTS = { waypoints: 'Waypoints', routes: 'Routes', track: 'Track' };
const STATUS = { equal: 'Same', differs: 'Differs', missing: 'Missing' };

let shown = null;

export function initVerify() {
  on('job', (job) => {
    if (job.kind === 'restore' && job.state !== 'running' && job.check) render(job);
  });
  $('verify-only-diff').addEventListener('change', () => shown && renderItems(shown));
}

function render(job) {
  shown = job;
  $('verify-empty').hidden = true;
  $('verify-panel').hidden = false;
  const summary = job.check.summary || {};
  let bad = 0;
  for (const v of Object.values(summary)) bad += (v.differ || 0) + (v.missing || 0);

  const head = clear($('verify-headline'));
  head.dataset.outcome = bad ? 'differs' : 'checked';
  head.append(el('h2', {}, bad ? 'The unit does not hold everything as sent' : 'The unit holds exactly what was sent'));
  head.append(el('p', {}, bad
    ? `${plural(bad, 'item differs or is', 'items differ or are')} missing. Each one is listed below with what was sent and what the unit holds.`
    : `Every item of ${job.file || 'the restore'} was read back from the unit and found the same.`));
  if (bad) {
    head.append(el('p', { class: 'small' }, 'A unit whose memory is full drops what does not fit; names and comments may be shortened to what the unit takes.'));
  }

  const box = clear($('verify-summary'));
  for (const [list, v] of Object.entries(summary)) {
    box.append(el('div', { class: 'card tally', dataset: { list, test: 'verify-tally', equal: v.equal || 0, differ: v.differ || 0, missing: v.missing || 0, extra: v.extra || 0 } },
      el('h3', {}, LISTS[list] || list),
      el('p', { class: 'good' }, `${count(v.equal || 0)} same`),
      el('p', { class: v.differ ? 'bad' : 'muted' }, `${count(v.differ || 0)} differ`),
      el('p', { class: v.missing ? 'bad' : 'muted' }, `${count(v.missing || 0)} missing`),
      v.extra ? el('p', { class: 'muted' }, `${count(v.extra)} more on the unit (not in the file)`) : null));
  }
  $('verify-only-diff').checked = bad > 0;
  renderItems(job);
}

function renderItems(job) {
  const only = $('verify-only-diff').checked;
  const body = clear($('verify-items'));
  const items = (job.check.items || []).filter((i) => !only || i.status !== 'equal');
  $('verify-items-empty').hidden = items.length > 0;
  $('verify-table').hidden = items.length === 0;
  for (const i of items) {
    const fields = i.fields?.length ? i.fields : [null];
    fields.forEach((f, n) => {
      body.append(el('tr', { class: `st-${i.status}`, dataset: { test: 'verify-item', status: i.status, item: i.item, list: i.list } },
        el('td', {}, n === 0 ? LISTS[i.list] || i.list : ''),
        el('td', { class: 'name' }, n === 0 ? i.item : ''),
        el('td', {}, n === 0 ? el('span', { class: `badge ${i.status}` }, STATUS[i.status] || i.status) : ''),
        el('td', {}, f ? f.field : ''),
        el('td', { class: 'val' }, f ? f.sent ?? '' : ''),
        el('td', { class: 'val' }, f ? f.unit ?? '' : '')));
    });
  }
}
