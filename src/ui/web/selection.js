// The items ticked in each backup, for a restore of just those. Kept for the
// page's lifetime, per backup file.

const ticks = new Map();

export function ticked(file) {
  if (!ticks.has(file)) ticks.set(file, { waypoints: new Set(), routes: new Set(), track: false });
  return ticks.get(file);
}

export function tickedCount(file) {
  const t = ticks.get(file);
  if (!t) return 0;
  return t.waypoints.size + t.routes.size + (t.track ? 1 : 0);
}

// The restore request's items: names, route numbers, the track or not.
export function items(file) {
  const t = ticked(file);
  return {
    waypoints: [...t.waypoints],
    routes: [...t.routes].map(Number).sort((a, b) => a - b),
    track: t.track,
  };
}
