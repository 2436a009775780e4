// One modal question at a time, answered with a button (or Escape, which
// counts as the last, cautious choice).

import { $, el, clear } from './dom.js';

export function ask(title, body, buttons) {
  const dialog = $('dialog');
  $('dialog-title').textContent = title;
  const bodyNode = clear($('dialog-body'));
  for (const part of [].concat(body)) {
    bodyNode.append(typeof part === 'string' ? el('p', {}, part) : part);
  }
  const row = clear($('dialog-buttons'));
  for (const b of buttons) {
    row.append(el('button', {
      type: 'submit', value: b.value, class: `btn ${b.kind || ''}`, id: b.id,
    }, b.label));
  }
  const cautious = buttons[buttons.length - 1].value;
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => {
      resolve(dialog.returnValue || cautious);
    }, { once: true });
    dialog.returnValue = '';
    dialog.showModal();
    const first = row.querySelector('.primary') || row.querySelector('button');
    first?.focus();
  });
}
