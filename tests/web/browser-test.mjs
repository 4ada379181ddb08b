// The browser build, played in Debian's Chromium (headless, a phone's touch
// screen emulated) from a local holdfast-server --web: the menu's first frame,
// play and go, a finger held down and dragged through a run and lifted, the
// score on the service, the menu as the desktop window draws it, and the saved
// values back after a reload.
//   node tests/web/browser-test.mjs SERVER WEBDIR HOLDFAST OUTDIR
// SERVER is holdfast-server, HOLDFAST the desktop game (its headless shots are
// the reference), OUTDIR gets the screenshots. Exits non-zero on a failure.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

const [serverBin, webDir, holdfastBin, outDir] = process.argv.slice(2);
if (!outDir) {
  console.error('usage: browser-test.mjs SERVER WEBDIR HOLDFAST OUTDIR');
  process.exit(2);
}
mkdirSync(outDir, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'hf-web-'));
const results = { passed: 0, failed: 0 };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function check(what, ok, detail = '') {
  if (ok) results.passed++;
  else results.failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? ` (${detail})` : ''}`);
}

// The service on a free port of 127.0.0.1, its port from its first line.
function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(serverBin, ['--bind', '127.0.0.1', '--port', '0', '--db', join(work, 'scores.db'),
      '--web', webDir], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    const timer = setTimeout(() => reject(new Error('holdfast-server did not start')), 30000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on 127\.0\.0\.1:(\d+)/);
      if (m) {
        clearTimeout(timer);
        resolve({ child, port: Number(m[1]) });
      }
    });
    child.stderr.on('data', (d) => { writeFileSync(join(work, 'server.log'), d, { flag: 'a' }); });
    child.on('exit', (code) => reject(new Error(`holdfast-server exited with ${code}`)));
  });
}

async function api(port, path) {
  const res = await fetch(`http://127.0.0.1:${port}${path}`);
  return { status: res.status, body: await res.text() };
}

async function until(what, fn, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// The saved values as IndexedDB holds them (IDBFS keeps each file's bytes).
async function savedValues(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const open = indexedDB.open('/idb');
    open.onerror = () => resolve(null);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('FILE_DATA')) return resolve(null);
      const get = db.transaction('FILE_DATA').objectStore('FILE_DATA').get('/idb/holdfast/preferences.json');
      get.onsuccess = () => {
        const entry = get.result;
        if (!entry || !entry.contents) return resolve(null);
        try {
          resolve(JSON.parse(new TextDecoder().decode(entry.contents)).values);
        } catch (e) { resolve(null); }
      };
      get.onerror = () => resolve(null);
    };
  }));
}

async function storageIdle(page) {
  return page.evaluate(() => {
    const s = window.Module && window.Module.holdfastStorage;
    return s && !s.running && !s.again ? s.copies : -1;
  });
}

// Content units (320 x 480, letterboxed in the canvas) to page pixels.
async function contentToPage(page) {
  const r = await page.evaluate(() => {
    const b = document.getElementById('canvas').getBoundingClientRect();
    return { x: b.x, y: b.y, w: b.width, h: b.height };
  });
  const scale = Math.min(r.w / 320, r.h / 480);
  const ox = r.x + (r.w - 320 * scale) / 2, oy = r.y + (r.h - 480 * scale) / 2;
  return { map: (x, y) => [ox + x * scale, oy + y * scale], clip: { x: ox, y: oy, width: 320 * scale, height: 480 * scale } };
}

// Mean difference per channel (0-255) of two PNGs, both drawn at 320 x 480.
async function meanDifference(page, pngA, pngB) {
  return page.evaluate(async (a, b) => {
    const load = (data) => new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = reject;
      img.src = 'data:image/png;base64,' + data;
    });
    const pixels = async (data) => {
      const c = new OffscreenCanvas(320, 480);
      const g = c.getContext('2d');
      g.drawImage(await load(data), 0, 0, 320, 480);
      return g.getImageData(0, 0, 320, 480).data;
    };
    const [pa, pb] = [await pixels(a), await pixels(b)];
    let sum = 0;
    for (let i = 0; i < pa.length; i += 4) {
      sum += Math.abs(pa[i] - pb[i]) + Math.abs(pa[i + 1] - pb[i + 1]) + Math.abs(pa[i + 2] - pb[i + 2]);
    }
    return sum / (pa.length / 4 * 3);
  }, pngA.toString('base64'), pngB.toString('base64'));
}

let server, browser;
const consoleLines = [];
try {
  // The desktop game's menu, as the reference the browser's must match.
  const refMenu = join(outDir, 'desktop-menu.png');
  execFileSync(holdfastBin, ['--headless', '--data-dir', join(work, 'desktop'), '--seed', '1',
    '--leaderboard-url', 'http://127.0.0.1:9', '--promo-url', 'http://127.0.0.1:9'],
  { input: `frames 30\nshot ${refMenu}\nquit\n`, stdio: ['pipe', 'ignore', 'ignore'] });

  server = await startServer();
  const url = `http://127.0.0.1:${server.port}/`;
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: join(work, 'profile'),
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
      '--autoplay-policy=no-user-gesture-required', '--no-first-run', '--no-default-browser-check'],
  });
  const page = await browser.newPage();
  // A phone: 360 x 640 CSS pixels at 2 device pixels each, touch only.
  await page.setViewport({ width: 360, height: 640, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  page.on('console', (m) => consoleLines.push(m.text()));
  page.on('pageerror', (e) => consoleLines.push('page error: ' + e.message));

  const started = Date.now();
  await page.goto(url, { waitUntil: 'load' });
  const firstFrameMs = await until('the first frame', () => page.evaluate(() => window.holdfastFirstFrameMs), 20000);
  check('the menu\'s first frame is drawn', firstFrameMs > 0, `${Math.round(firstFrameMs)} ms after navigation start, ${Date.now() - started} ms here`);
  const renderer = await page.evaluate(() => {
    const gl = document.createElement('canvas').getContext('webgl');
    return gl ? 'WebGL' : 'no WebGL';
  });
  console.log(`info: ${renderer}; first frame ${Math.round(firstFrameMs)} ms after navigation start`);
  writeFileSync(join(outDir, 'first-frame-ms.txt'), `${Math.round(firstFrameMs)}\n`);

  await sleep(1500); // the menu's entrance settles (the reference is frame 30)
  let view = await contentToPage(page);
  const menuShot = await page.screenshot({ clip: view.clip });
  writeFileSync(join(outDir, 'browser-menu.png'), menuShot);
  const menuDiff = await meanDifference(page, menuShot, readFileSync(refMenu));
  check('the menu reads as the desktop window\'s', menuDiff < 12, `mean difference ${menuDiff.toFixed(2)} of 255`);

  const tap = async (x, y) => {
    const [px, py] = view.map(x, y);
    await page.touchscreen.tap(px, py);
  };
  await tap(160, 300); // play
  await sleep(1500);   // the slide to the run screen, the tool dialog's zoom
  await tap(160, 310); // go
  await sleep(1200);

  // The finger: down on the field, held, dragged from side to side, lifted.
  let [px, py] = view.map(160, 400);
  await page.touchscreen.touchStart(px, py);
  for (let i = 0; i < 40; i++) {
    const x = 160 + 60 * Math.sin(i / 6);
    [px, py] = view.map(x, 400 - i);
    await page.touchscreen.touchMove(px, py);
    await sleep(100);
    if (i === 25) writeFileSync(join(outDir, 'browser-run.png'), await page.screenshot({ clip: view.clip }));
  }
  await page.touchscreen.touchEnd();

  const posted = await until('the score on the service', async () => {
    const top = await api(server.port, '/api/top.php?app_id=zorbity&start=1&len=50');
    try {
      const list = JSON.parse(top.body);
      return list.length > 0 ? list : null;
    } catch (e) { return null; }
  }, 20000).catch(() => null);
  check('the run\'s score arrived on the service', posted && posted[0].score > 0,
    posted ? `top list ${JSON.stringify(posted)}` : 'nothing arrived');
  // The game sends the run's replay after its score; the desktop service plays it again.
  const replayed = await until('the run\'s replay checked',
    () => consoleLines.find((l) => l.startsWith('replay: ')) || null, 20000).catch(() => null);
  check('the run\'s replay, recorded here, verified on the desktop service',
    posted && replayed === `replay: {"verified":true,"score":${posted[0].score}}`, replayed || 'no answer');

  await until('the saved values copied to IndexedDB', async () => (await storageIdle(page)) > 0, 10000).catch(() => null);
  await sleep(2500); // back on the menu; the saves after the run copied
  await until('the saved values copied to IndexedDB', async () => (await storageIdle(page)) >= 0, 10000).catch(() => null);
  const before = await savedValues(page);
  const coins = before && before.totalCoin && before.totalCoin.value;
  check('the coins are saved in IndexedDB', typeof coins === 'number' && coins > 500, `totalCoin ${coins}`);

  await page.reload({ waitUntil: 'load' });
  await until('the first frame after the reload', () => page.evaluate(() => window.holdfastFirstFrameMs), 20000);
  await sleep(1500);
  const after = await savedValues(page);
  check('the saved coins survive a reload', after && after.totalCoin && after.totalCoin.value === coins,
    `totalCoin ${after && after.totalCoin && after.totalCoin.value}`);
  check('the device id survives a reload', after && before && after.deviceId && before.deviceId &&
    after.deviceId.value === before.deviceId.value, after && after.deviceId ? after.deviceId.value : 'none');
  check('the device id is 128 bits of the browser\'s cryptographic random source (32 hex digits)',
    before && before.deviceId && /^[0-9a-f]{32}$/.test(String(before.deviceId.value)),
    before && before.deviceId ? String(before.deviceId.value) : 'none');

  // A second run after the reload posts as the same player.
  view = await contentToPage(page);
  await tap(160, 300);
  await sleep(1500);
  await tap(160, 310);
  await sleep(1200);
  [px, py] = view.map(160, 400);
  await page.touchscreen.touchStart(px, py);
  await sleep(3000);
  await page.touchscreen.touchEnd();
  await sleep(3000);
  const players = await api(server.port, '/api/num.php?app_id=zorbity');
  check('the reloaded game is the same player', players.body === '1', `players: ${players.body}`);

  const errors = consoleLines.filter((l) => /abort|exception|RuntimeError|page error/i.test(l));
  check('no runtime error on the page', errors.length === 0, errors.slice(0, 3).join(' | '));
} catch (e) {
  check('the browser test ran to its end', false, e.message);
} finally {
  writeFileSync(join(outDir, 'console.log'), consoleLines.join('\n') + '\n');
  if (browser) await browser.close().catch(() => {});
  if (server) server.child.kill('SIGTERM');
  rmSync(work, { recursive: true, force: true });
}
console.log(`web: ${results.passed} passed, ${results.failed} failed`);
process.exit(results.failed ? 1 : 0);
