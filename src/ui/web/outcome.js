// The card that says how a job ended: a headline, what it means, what to do,
// and the program's own message in full.

import { el, clear } from './dom.js';
import { advise, headline } from './advice.js';

export function renderFailure(card, job, title) {
  clear(card);
  card.dataset.outcome = job.state;
  const a = advise(job);
  card.append(el('h2', {}, title || headline(job)));
  if (job.state === 'cancelled') {
    // Asked for, so nothing to put right: say what it left behind.
    card.append(el('p', { class: 'what' }, a.what));
    for (const s of a.steps) card.append(el('p', {}, s));
    card.hidden = false;
    return;
  }
  if (a.what) card.append(el('p', { class: 'what' }, a.what));
  card.append(el('h3', {}, 'What to do'));
  card.append(el('ul', { class: 'steps-to-do' }, a.steps.map((s) => el('li', {}, s))));
  // The unit did not answer or its port could not be opened: the way to
  // put it right is on the Connection page.
  if (job.exitCode === 151 || (job.errors || []).length) {
    card.append(el('div', { class: 'actions' },
      el('a', { class: 'btn', href: '#connection', dataset: { test: 'to-connection' } }, 'Check the connection')));
  }
  appendProgramWords(card, job, { test: 'error-message' });
  if (job.exitCode !== null && job.exitCode !== undefined) {
    card.append(el('p', { class: 'small muted', dataset: { test: 'exit-code' } }, `Exit code ${job.exitCode}`));
  }
  renderWarnings(card, job);
  card.hidden = false;
}

// What the program itself said: its error lines (the device it could not
// open, say), then the message it ended with.
export function appendProgramWords(box, job, messageAttrs) {
  const errors = (job.errors || []).filter((e) => String(e).trim());
  if (!errors.length && !job.message) return;
  box.append(el('p', { class: 'label' }, 'Trelkin said:'));
  for (const e of errors) box.append(el('p', { class: 'program-message error-line' }, e));
  if (job.message) {
    const attrs = messageAttrs.id ? { id: messageAttrs.id } : { dataset: { test: messageAttrs.test } };
    box.append(el('p', { class: 'program-message', ...attrs }, job.message));
  }
}

// Warnings as the program gave them, with plain words where the program's
// own are technical.
const GLOSSES = [
  [/NMEA Message Length exceeded/i, (job) => 'A line was longer than the 82 characters the NMEA standard allows, as a long comment makes it. '
    + (job.check ? 'Units usually take such lines; the check shows whether this one did.' : 'Units usually take such lines.')],
];

export function renderWarnings(card, job) {
  const warnings = job.warnings || [];
  if (!warnings.length) return;
  card.append(el('h3', {}, 'Warnings'));
  card.append(el('ul', { class: 'warnings' }, warnings.map((w) => {
    const gloss = GLOSSES.find(([re]) => re.test(w));
    return el('li', {}, w, gloss ? el('span', { class: 'gloss' }, ` ${gloss[1](job)}`) : null);
  })));
}
