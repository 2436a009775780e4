// Numbers, positions, times and distances as a reader expects them, and the
// default name of a new backup.

const nf = new Intl.NumberFormat(undefined);

export function count(n) {
  return nf.format(n ?? 0);
}

export function plural(n, one, many) {
  return `${count(n)} ${n === 1 ? one : many}`;
}

// 48.13397° N, 11.58333° E: five decimals are about a metre.
export function position(lat, lon) {
  if (!Number.isFinite(lat) || !Number.isFinite(lon)) return '';
  const ns = lat < 0 ? 'S' : 'N';
  const ew = lon < 0 ? 'W' : 'E';
  return `${Math.abs(lat).toFixed(5)}° ${ns}, ${Math.abs(lon).toFixed(5)}° ${ew}`;
}

export function altitude(m) {
  return Number.isFinite(m) ? `${count(Math.round(m))} m` : '';
}

export function distance(m) {
  if (!Number.isFinite(m)) return '';
  if (m < 1000) return `${Math.round(m)} m`;
  return `${(m / 1000).toFixed(m < 100000 ? 1 : 0)} km`;
}

// Seconds as 0:42, 12:05 or 1:02:07.
export function clock(seconds) {
  const s = Math.max(0, Math.round(seconds || 0));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

// A span of time in words: "3 h 20 min", "2 days 4 h".
export function duration(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return '';
  if (seconds < 59.5) return `${Math.round(seconds)} s`;
  const min = Math.round(seconds / 60);
  if (min < 60) return `${min} min`;
  const h = Math.floor(min / 60);
  if (h < 48) return `${h} h ${min % 60} min`;
  return `${Math.floor(h / 24)} days ${h % 24} h`;
}

const dateTimeFmt = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });
const dateFmt = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium' });

function toDate(value) {
  if (value === undefined || value === null || value === '') return null;
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(value));
  if (day) return new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3]));
  const d = typeof value === 'number' ? new Date(value * 1000) : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

// A plain date (a backup's "created" day) stays a date; a moment gets its time.
export function dateTime(value) {
  const d = toDate(value);
  if (!d) return value ? String(value) : '';
  return /^\d{4}-\d{2}-\d{2}$/.test(String(value)) ? dateFmt.format(d) : dateTimeFmt.format(d);
}

export function dateOnly(value) {
  const d = toDate(value);
  return d ? dateFmt.format(d) : '';
}

export function rate(perSecond) {
  if (!Number.isFinite(perSecond) || perSecond <= 0) return '';
  return `${perSecond >= 10 ? Math.round(perSecond) : perSecond.toFixed(1)} per second`;
}

// UNIT-YYYY-MM-DD.wpt, the unit's name reduced to what every file system takes.
export function backupName(unitName, now = new Date()) {
  const unit = String(unitName || '').trim().replace(/[^A-Za-z0-9]+/g, '-').replace(/^-+|-+$/g, '') || 'backup';
  const y = now.getFullYear();
  const m = String(now.getMonth() + 1).padStart(2, '0');
  const d = String(now.getDate()).padStart(2, '0');
  return `${unit}-${y}-${m}-${d}.wpt`;
}

// The first of NAME.wpt, NAME-2.wpt, NAME-3.wpt ... that is not taken.
export function freeName(name, taken) {
  if (!taken.has(name)) return name;
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const ext = dot > 0 ? name.slice(dot) : '';
  for (let i = 2; ; i++) {
    const candidate = `${stem}-${i}${ext}`;
    if (!taken.has(candidate)) return candidate;
  }
}

// What the server's own check refuses, said before asking it.
export function nameProblem(name) {
  if (!name.trim()) return 'Type a name for the backup.';
  if (/[\\/]/.test(name)) return 'Use a plain name without folders (no / or \\).';
  if (name.includes('..')) return 'The name may not contain "..".';
  if (/[\u0000-\u001f\u007f]/.test(name)) return 'The name contains a character that cannot be used.';
  if (/^(con|prn|aux|nul|com\d|lpt\d)(\..*)?$/i.test(name)) return 'Windows reserves that name; choose another.';
  return '';
}

export function withExtension(name, ext) {
  const n = name.trim();
  return n.toLowerCase().endsWith(ext) ? n : n + ext;
}
