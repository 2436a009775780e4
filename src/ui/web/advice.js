// Plain words for how a job ended. The program's own message is always shown
// as well; this adds what a user can do about it. The server's hint, when
// the job has one, is that advice (it knows the devices and settings); the
// page's own words by exit code stand in where it has none.

const CHECK_UNIT = [
  'Make sure the unit is switched on and shows its normal screen.',
  'Check that the cable is plugged in firmly at both ends.',
  'Press Find my unit on the Connection page, or choose the right port and speed there.',
];

const STOPPED = [
  'Check that the cable is still plugged in firmly and the unit is still on.',
  'Keep the unit still and its batteries charged while data is copied, then try again.',
];

const MODES = [
  'The unit may still be in a special mode: switch it off and on again.',
];

// [first code, last code, what happened in plain words, what to do]
const TABLE = [
  [50, 133, 'Trelkin could not start the job because of its settings.',
    ['Check the settings file named on the Connection page, or remove the line the message names.']],
  [150, 154, 'The unit did not answer.', CHECK_UNIT],
  [155, 157, 'The backup file could not be written.',
    ['Make sure the library folder exists, that you may write there, and that the disk is not full.']],
  [158, 166, 'The unit stopped sending before the end.', STOPPED],
  [167, 168, 'The unit did not take everything that was sent.', STOPPED],
  [169, 169, 'Some lines from the unit were too long to keep.',
    ['Everything else was saved. The message says how many lines were left out.']],
  [170, 170, 'The unit does not hold exactly what was sent.',
    ['See the Verify page for each item that differs or is missing.',
      'A unit whose memory is full drops what does not fit: delete some waypoints on the unit and try again.']],
  [180, 183, 'The unit may not have left transfer mode.', MODES],
  [184, 184, 'The backup file could not be finished.', ['Make sure the disk is not full, then back up again.']],
  [200, 200, 'Trelkin could not send to the unit.', CHECK_UNIT],
];

const CANCELLED = {
  backup: 'No file was written; an older backup of the same name is kept as it was.',
  restore: 'The unit keeps what it received before you cancelled.',
};

export function advise(job) {
  const code = job.exitCode;
  if (job.state === 'cancelled') {
    return { what: 'It was stopped before it finished.', steps: [CANCELLED[job.kind] || 'Nothing else was changed.'] };
  }
  const hint = String(job.hint || '').split('\n').map((s) => s.trim()).filter(Boolean);
  if (hint.length) return { what: '', steps: hint };
  const row = TABLE.find(([lo, hi]) => code >= lo && code <= hi);
  return {
    what: row ? row[2] : 'Something went wrong.',
    steps: row ? [...row[3]] : ['Try again. If it keeps failing, switch the unit off and on and check the cable.'],
  };
}

const KIND = {
  backup: ['Backup finished', 'The backup did not finish', 'Backup cancelled'],
  restore: ['Sent to the unit', 'Sending did not finish', 'Sending cancelled'],
  identify: ['Unit identified', 'The unit could not be identified', 'Stopped'],
  find: ['Unit found', 'No unit found', 'Search stopped'],
};

export function headline(job) {
  const k = KIND[job.kind] || ['Finished', 'It did not work', 'Cancelled'];
  if (job.state === 'done') return k[0];
  if (job.state === 'cancelled') return k[2];
  return k[1];
}
