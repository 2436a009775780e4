// Unit tests of the web page's pure modules (numbers, names, advice, the
// map's projection and scale bar), run by Node without a browser.
//
// The page's modules are plain ES modules with a .js name; Node reads
// those as modules only below a package.json that says so, so they are
// copied into a temporary folder with one and imported from there.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src', 'ui', 'web');
const dir = mkdtempSync(join(tmpdir(), 'trelkin-page-'));
for (const f of readdirSync(web)) if (f.endsWith('.js')) cpSync(join(web, f), join(dir, f));
writeFileSync(join(dir, 'package.json'), '{"type":"module"}');
process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
const load = (name) => import(pathToFileURL(join(dir, name)).href);

const { project, unproject, metresPerPixel, scaleBar } = await load('map.js');
const format = await load('format.js');
const { advise } = await load('advice.js');

test('projection: known points, and back again', () => {
  assert.deepEqual(project(0, 0), [0.5, 0.5]);
  const [x, y] = project(85.05112878, 180);
  assert.ok(Math.abs(x - 1) < 1e-12 && Math.abs(y) < 1e-9);
  for (const [lat, lon] of [[48.13397, 11.58333], [-33.8688, 151.2093], [64.1466, -21.9426], [0.0001, -179.9999]]) {
    const [la, lo] = unproject(...project(lat, lon));
    assert.ok(Math.abs(la - lat) < 1e-9 && Math.abs(lo - lon) < 1e-9, `${lat},${lon} came back as ${la},${lo}`);
  }
  // Beyond the projection's edge a latitude is held at the edge, not lost.
  assert.equal(project(90, 0)[1], project(85.05112878, 0)[1]);
  assert.equal(project(-90, 0)[1], project(-85.05112878, 0)[1]);
});

test('metres per pixel: the whole world in 256 pixels, at the equator and at 60°', () => {
  assert.ok(Math.abs(metresPerPixel(0, 256) - 156543.034) < 0.01);
  assert.ok(Math.abs(metresPerPixel(60, 256) - 156543.034 / 2) < 0.01);
});

test('scale bar: the longest 1, 2 or 5 x 10^k that fits', () => {
  const cases = [
    // metres a pixel, room in pixels, metres shown, text
    [1, 120, 100, '100 m'],
    [1, 100, 100, '100 m'],
    [4.3, 120, 500, '500 m'],
    [17, 120, 2000, '2 km'],
    [90, 120, 10000, '10 km'],
    [0.04, 120, 2, '2 m'],
    [156543, 120, 10000000, '10000 km'],
  ];
  for (const [mpp, room, metres, text] of cases) {
    const bar = scaleBar(mpp, room);
    assert.equal(bar.metres, metres, `${mpp} m/px in ${room} px`);
    assert.equal(bar.text, text);
    assert.ok(bar.pixels <= room + 1e-9 && bar.pixels > room / 5, `${bar.pixels} px`);
  }
});

test('backup names: the default, a free one, and names the server would refuse', () => {
  const day = new Date(2026, 11, 5);
  assert.equal(format.backupName('SIM 315', day), 'SIM-315-2026-12-05.wpt');
  assert.equal(format.backupName('  Map 330 / Ø ', day), 'Map-330-2026-12-05.wpt');
  assert.equal(format.backupName(null, day), 'backup-2026-12-05.wpt');

  const taken = new Set(['a.wpt', 'a-2.wpt', 'plain']);
  assert.equal(format.freeName('b.wpt', taken), 'b.wpt');
  assert.equal(format.freeName('a.wpt', taken), 'a-3.wpt');
  assert.equal(format.freeName('plain', taken), 'plain-2');

  for (const bad of ['', '   ', 'a/b.wpt', 'a\\b.wpt', '..', 'x..wpt', 'tab\there', 'CON', 'nul.wpt', 'com1.wpt', 'LPT9']) {
    assert.notEqual(format.nameProblem(bad), '', `${JSON.stringify(bad)} passed`);
  }
  for (const good of ['SIM-315-2026-12-25.wpt', 'Trip to the lake.wpt', 'console.wpt', 'COM10.wpt', 'Über den Berg.wpt']) {
    assert.equal(format.nameProblem(good), '', `${good} refused`);
  }
  assert.equal(format.withExtension('trip', '.wpt'), 'trip.wpt');
  assert.equal(format.withExtension('trip.WPT', '.wpt'), 'trip.WPT');
});

test('times and distances read as people write them', () => {
  const cases = [
    [format.clock(0), '0:00'], [format.clock(65), '1:05'], [format.clock(3725), '1:02:05'],
    [format.duration(30), '30 s'], [format.duration(59), '59 s'], [format.duration(50 * 60), '50 min'],
    [format.duration(3 * 3600 + 20 * 60), '3 h 20 min'], [format.duration(5 * 86400 + 18 * 3600), '5 days 18 h'],
    [format.distance(999), '999 m'], [format.distance(5100), '5.1 km'], [format.distance(1341000), '1341 km'],
    [format.position(48.1339667, 11.5833333), '48.13397° N, 11.58333° E'],
    [format.position(-33.5, -70.25), '33.50000° S, 70.25000° W'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
  // A backup's day is a local date without a time, never shifted by the zone.
  assert.equal(format.dateTime('2026-12-20'), format.dateOnly(new Date(2026, 11, 20).getTime() / 1000));
});

test('advice: the server hint when there is one, else steps by exit code, cancelled on its own', () => {
  const hinted = advise({ kind: 'backup', state: 'failed', exitCode: 151, hint: 'Serial devices here: /dev/ttyUSB0\n\n Switch the unit on. ' });
  assert.deepEqual(hinted, { what: '', steps: ['Serial devices here: /dev/ttyUSB0', 'Switch the unit on.'] });
  const noAnswer = advise({ kind: 'backup', state: 'failed', exitCode: 151, hint: '' });
  assert.ok(noAnswer.steps.some((s) => /switched on/.test(s)) && noAnswer.steps.some((s) => /cable/.test(s)));

  const stopped = advise({ kind: 'backup', state: 'failed', exitCode: 166, hint: '' });
  assert.match(stopped.what, /stopped sending/);
  const modes = advise({ kind: 'restore', state: 'failed', exitCode: 182 });
  assert.ok(modes.steps.some((s) => /off and on/.test(s)));

  const cancelled = advise({ kind: 'backup', state: 'cancelled', exitCode: 2 });
  assert.equal(cancelled.steps.length, 1);
  assert.match(cancelled.steps[0], /older backup/);

  const unknown = advise({ kind: 'backup', state: 'failed', exitCode: 255 });
  assert.ok(unknown.what && unknown.steps.length > 0);
});
