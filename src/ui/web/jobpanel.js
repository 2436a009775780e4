// The running job of the Back up and Restore pages: its card of progress
// bars with time, rate and Cancel, shown in place of the page's form while
// it runs, and its outcome card afterwards. Both pages name their elements
// PREFIX-job, PREFIX-job-title, PREFIX-progress, PREFIX-elapsed,
// PREFIX-rate, PREFIX-cancel, PREFIX-start, PREFIX-form and PREFIX-result.

import { $ } from './dom.js';
import { post } from './api.js';
import { renderProgress, renderMeta, anyListStarted } from './progress.js';

export const BUSY = 'Trelkin is busy with another job on this port. Wait for it to finish, or cancel it.';

export class JobPanel {
  constructor(prefix, view) {
    this.prefix = prefix;
    this.view = view;
    this.current = null; // id of the job shown
    this.node('cancel').addEventListener('click', () => this.cancel());
  }

  node(part) {
    return $(`${this.prefix}-${part}`);
  }

  // Before a new job is asked for: the last one's cards go.
  clear() {
    this.node('result').hidden = true;
    this.node('job').hidden = true;
  }

  // Whether job is the one to show here (the first running one of its kind
  // when the page did not start one itself, after a reload say).
  owns(job) {
    if (this.current === null && job.state === 'running') this.current = String(job.id);
    return String(job.id) === this.current;
  }

  // Shows job's progress (routes: how many routes it moved, when known);
  // returns true while it runs.
  render(job, title, routes) {
    const running = job.state === 'running';
    const card = this.node('job');
    card.hidden = false;
    card.dataset.state = job.state;
    this.node('job-title').textContent = title;
    renderProgress(this.node('progress'), job, routes);
    renderMeta(this.node('elapsed'), this.node('rate'), job);
    this.node('cancel').hidden = !running;
    this.node('start').disabled = running;
    // One thing at a time: the form goes while the job runs and comes back
    // below the outcome.
    this.node('form').hidden = running;
    if (running) {
      this.node('result').hidden = true;
      return true;
    }
    this.current = null;
    if (!anyListStarted(job)) card.hidden = true;
    const cancel = this.node('cancel');
    cancel.disabled = false;
    cancel.textContent = 'Cancel';
    return false;
  }

  // Once the outcome card is filled: its heading takes the focus, so a
  // screen reader says how the job ended.
  focusResult() {
    const h = this.node('result').querySelector('h2');
    if (!h) return;
    h.setAttribute('tabindex', '-1');
    if (document.body.dataset.view === this.view) h.focus({ preventScroll: true });
  }

  async cancel() {
    if (this.current === null) return;
    const button = this.node('cancel');
    button.disabled = true;
    button.textContent = 'Stopping…';
    try {
      await post(`/api/jobs/${encodeURIComponent(this.current)}/cancel`, {});
    } catch (e) {
      button.disabled = false;
      button.textContent = 'Cancel';
      this.node('job-title').textContent = `Could not cancel: ${e.message}`;
    }
  }
}
