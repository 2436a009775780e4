// The Library page: the backups in the library folder, newest first.

import { $, el, clear } from './dom.js';
import { count, dateTime } from './format.js';
import { on } from './store.js';

export function initLibrary() {
  on('state', (s) => {
    $('library-folder').textContent = s.library || '';
  });
  on('library', render);
}

export function backupHref(file) {
  return `#library/${encodeURIComponent(file)}`;
}

function render(lib) {
  const backups = lib.backups || [];
  $('library-folder').textContent = lib.folder || $('library-folder').textContent;
  $('library-empty').hidden = backups.length > 0;
  $('library-table').hidden = backups.length === 0;
  const body = clear($('library-list'));
  for (const b of backups) {
    const link = el('a', { href: backupHref(b.file), class: 'file-link' }, b.file);
    // A file that is not a backup Trelkin can read still gets its row, so it
    // can be opened and the problem seen.
    const unreadable = b.readable === false;
    const num = (n) => el('td', { class: 'num' }, unreadable ? '–' : count(n));
    const row = el('tr', { dataset: { file: b.file, test: 'library-row' }, class: unreadable ? 'clickable unreadable' : 'clickable' },
      el('td', {}, link, unreadable ? el('span', { class: 'small muted' }, ' (cannot be read)') : null),
      el('td', {}, b.unit || ''),
      el('td', {}, dateTime(b.date || b.mtime)),
      num(b.waypoints), num(b.routes), num(b.trackPoints));
    row.addEventListener('click', (e) => {
      if (e.target.closest('a')) return;
      location.hash = backupHref(b.file);
    });
    body.append(row);
  }
}
