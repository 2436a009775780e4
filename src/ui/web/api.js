// Talks to the trelkin-ui server. Reading is GET with the session cookie;
// every action is a POST that also carries the secret from the page's meta
// tag, so another site cannot make the browser start one.

const token = document.querySelector('meta[name="trelkin-token"]')?.content ?? '';

export class ApiError extends Error {
  constructor(status, code, message, body = null) {
    super(message || `The request failed (${status}).`);
    this.status = status;
    this.code = code || '';
    this.body = body;
  }
}

async function answer(res) {
  const type = res.headers.get('Content-Type') || '';
  const body = type.includes('json') ? await res.json().catch(() => null) : null;
  if (!res.ok) {
    if (res.status === 403) {
      throw new ApiError(403, 'forbidden',
        'This page is no longer connected to Trelkin. Open the address Trelkin printed when it started.');
    }
    throw new ApiError(res.status, body?.error, body?.message, body);
  }
  return body;
}

async function send(method, path, body, headers = {}) {
  let res;
  try {
    res = await fetch(path, {
      method,
      headers: method === 'GET' ? headers : { 'X-Trelkin-Token': token, ...headers },
      body,
      cache: 'no-store',
      credentials: 'same-origin',
    });
  } catch {
    throw new ApiError(0, 'offline', 'Trelkin is not answering. Is it still running?');
  }
  return answer(res);
}

export function get(path, params) {
  const q = params ? '?' + new URLSearchParams(params).toString() : '';
  return send('GET', path + q);
}

export function post(path, data = {}) {
  return send('POST', path, JSON.stringify(data), { 'Content-Type': 'application/json' });
}

export function upload(path, params, file) {
  const q = '?' + new URLSearchParams(params).toString();
  return send('POST', path + q, file, { 'Content-Type': 'application/gpx+xml' });
}

export function downloadUrl(file) {
  return '/api/download?' + new URLSearchParams({ file }).toString();
}
