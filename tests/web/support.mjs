// What the browser tests share: the page served from build-web/page on 127.0.0.1,
// Debian's Chromium headless, and the desktop programs run headless for the
// pictures and texts the page must match.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import puppeteer from 'puppeteer-core';

export const root = resolve(import.meta.dirname, '../..');
export const webDir = process.env.PCX16_WEB_DIR || join(root, 'build-web', 'page');
export const binDir = process.env.PCX16_BIN_DIR || join(root, 'build/bin');
const kTypes = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.json': 'application/json',
};

// A static server for the page's folder; resolves to { server, url }.
export function serve() {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = normalize(join(webDir, path === '/' ? 'index.html' : path));
    if (!file.startsWith(webDir + sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, { 'Content-Type': kTypes[extname(file)] || 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((done) => {
    server.listen(0, '127.0.0.1', () => done({ server, url: `http://127.0.0.1:${server.address().port}/` }));
  });
}

// Debian's Chromium, headless, with a fresh profile and nothing that calls out.
export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), 'pcx16-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, '--autoplay-policy=no-user-gesture-required',
    '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.PCX16_CHROMIUM || '/usr/bin/chromium',
    headless: true, args, defaultViewport: { width: 1600, height: 1100 },
  });
  // The profile goes once the browser has let go of it.
  browser.on('disconnected', () => setTimeout(() => {
    try { rmSync(profile, { recursive: true, force: true }); } catch { /* left in the temporary folder */ }
  }, 500));
  return browser;
}

// The desktop program run headless in folder with a key script; returns the
// process's result (stdout as UTF-8).
export function runHeadless(program, folder, script, env = {}) {
  const result = spawnSync(join(binDir, program), [], {
    cwd: folder, input: script, encoding: 'utf8', timeout: 60000,
    env: { ...process.env, PCX16_DISPLAY: 'headless', ...env },
  });
  if (result.error) throw result.error;
  return result;
}

export function scratch() { return mkdtempSync(join(tmpdir(), 'pcx16-web-')); }

// Waits until fn (run in the page) gives a true value.
export async function until(page, fn, arg, timeout = 20000) {
  try {
    await page.waitForFunction(fn, { timeout, polling: 50 }, arg);
  } catch (e) {
    const status = await page.$eval('#status', (s) => s.textContent).catch(() => '?');
    throw new Error(`${e.message}: waiting for ${fn} (the page says "${status}")`);
  }
}

// The canvas as RGB bytes with its size (alpha is always opaque).
export async function canvasRgb(page) {
  const { width, height, data } = await page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const rgba = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < rgba.length; i += 4) {
      text += String.fromCharCode(rgba[i], rgba[i + 1], rgba[i + 2]);
    }
    return { width: canvas.width, height: canvas.height, data: btoa(text) };
  });
  return { width, height, data: Buffer.from(data, 'base64') };
}

// A PNG as RGB bytes with its size, through netpbm's pngtopnm.
export function pngRgb(file) {
  const result = spawnSync('pngtopnm', [file], { maxBuffer: 1 << 26 });
  if (result.status !== 0) throw new Error(`pngtopnm ${file}: ${result.stderr}`);
  const out = result.stdout;
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(out.subarray(0, 64).toString('latin1'));
  if (!header) throw new Error(`pngtopnm ${file}: not a P6 picture`);
  return { width: +header[1], height: +header[2], data: out.subarray(header[0].length) };
}

export function exists(path) {
  try { statSync(path); return true; } catch { return false; }
}

// The processes of the browser: its own and all that descend from it.
function browserProcesses(browser) {
  const root = browser.process().pid;
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // The parent follows the command name, which is in parentheses and may hold spaces.
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      parents.set(+entry, +stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    } catch { /* the process ended */ }
  }
  const found = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (found.has(parent) && !found.has(pid)) {
        found.add(pid);
        grew = true;
      }
    }
  }
  return [...found];
}

// Nanoseconds on a processor so far, of all threads of all the browser's processes.
function browserCpuNs(browser) {
  let total = 0;
  for (const pid of browserProcesses(browser)) {
    let tasks = [];
    try { tasks = readdirSync(`/proc/${pid}/task`); } catch { continue; }
    for (const task of tasks) {
      try {
        total += Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'latin1').split(' ')[0]);
      } catch { /* the thread ended */ }
    }
  }
  return total;
}

// Share of one processor the whole browser used over ms (a thread that ends
// within it takes its time along, so the share is if anything too low).
export async function browserCpuShare(browser, ms) {
  const first = browserCpuNs(browser), start = process.hrtime.bigint();
  await new Promise((done) => setTimeout(done, ms));
  const last = browserCpuNs(browser), end = process.hrtime.bigint();
  return (last - first) / Number(end - start);
}
