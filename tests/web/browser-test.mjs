// The browser build, played in Debian's Chromium (headless, a phone's touch
// screen emulated) from a local holdfast-server --web: the first visit under
// Chromium's network throttling (a slow and a middling mobile line: the time
// to the first menu frame and the bytes sent before it; the splash half way),
// then on loopback against the desktop window's start-up; the menu's first
// frame, play and go, a finger held down and dragged through a run and
// lifted, the score on the service, the menu as the desktop window draws it
// at scale 2, and the saved values back after a reload; the game in a
// worker on the (cross-origin isolated) page, and on the page's thread where
// the page is not isolated; the page's phone behaviour; offline: a start
// with the service gone, a run whose score is
// posted once it is back, and a new build taken at the next start, whole; a
// long run with busy skies watched in the page and on the desktop, both
// ending with every body in the same place.
//   node tests/web/browser-test.mjs SERVER WEBDIR HOLDFAST OUTDIR
// SERVER is holdfast-server, HOLDFAST the desktop game (its headless shots are
// the reference), OUTDIR gets the screenshots. Exits non-zero on a failure.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync, mkdirSync, cpSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const [serverBin, builtWebDir, holdfastBin, outDir] = process.argv.slice(2);
if (!outDir) {
  console.error('usage: browser-test.mjs SERVER WEBDIR HOLDFAST OUTDIR');
  process.exit(2);
}
mkdirSync(outDir, { recursive: true });
const work = mkdtempSync(join(tmpdir(), 'hf-web-'));
// A copy the test may change (a new build arriving).
const webDir = join(work, 'web');
cpSync(builtWebDir, webDir, { recursive: true });
const results = { passed: 0, failed: 0 };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The issue's goals for time and size are figures, not failures: times
// depend on the machine (no test waits on an idle one).
const goals = [];
function goal(what, ok, detail) {
  goals.push(`${ok ? 'met   ' : 'missed'} ${what} (${detail})`);
}

function check(what, ok, detail = '') {
  if (ok) results.passed++;
  else results.failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? ` (${detail})` : ''}`);
}

// The service on a free port of 127.0.0.1, its port from its first line.
// port: the one it had before, when it comes back.
function startServer(port = 0) {
  return new Promise((resolve, reject) => {
    const child = spawn(serverBin, ['--bind', '127.0.0.1', '--port', String(port), '--db', join(work, 'scores.db'),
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

// Mean difference per channel (0-255) of two PNGs, both drawn at w x h.
async function meanDifference(page, pngA, pngB, w = 320, h = 480) {
  return page.evaluate(async (a, b, w, h) => {
    const load = (data) => new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = reject;
      img.src = 'data:image/png;base64,' + data;
    });
    const pixels = async (data) => {
      const c = new OffscreenCanvas(w, h);
      const g = c.getContext('2d');
      g.drawImage(await load(data), 0, 0, w, h);
      return g.getImageData(0, 0, w, h).data;
    };
    const [pa, pb] = [await pixels(a), await pixels(b)];
    let sum = 0;
    for (let i = 0; i < pa.length; i += 4) {
      sum += Math.abs(pa[i] - pb[i]) + Math.abs(pa[i + 1] - pb[i + 1]) + Math.abs(pa[i + 2] - pb[i + 2]);
    }
    return sum / (pa.length / 4 * 3);
  }, pngA.toString('base64'), pngB.toString('base64'), w, h);
}

function stopServer(srv) {
  return new Promise((resolve) => {
    srv.child.removeAllListeners('exit');
    srv.child.once('exit', resolve);
    srv.child.kill('SIGTERM');
  });
}

// The desktop window's start-up, spawn to exit after its first menu frame, on
// a virtual screen of its own (the median of three); null without Xvfb.
async function desktopStartUpMs() {
  if (!existsSync('/usr/bin/Xvfb')) return null;
  const xvfb = spawn('/usr/bin/Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const display = await new Promise((resolve, reject) => {
      let out = '';
      xvfb.stdout.on('data', (d) => {
        out += d;
        if (out.includes('\n')) resolve(out.trim());
      });
      xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
    });
    const times = [];
    for (let i = 0; i < 3; i++) {
      const t = process.hrtime.bigint();
      await new Promise((resolve, reject) => {
        const g = spawn(holdfastBin, ['--quit-after-frames', '1', '--data-dir', join(work, `window-${i}`),
          '--leaderboard-url', 'http://127.0.0.1:9', '--promo-url', 'http://127.0.0.1:9'],
        { stdio: 'ignore', env: { ...process.env, DISPLAY: `:${display}`, SDL_AUDIODRIVER: 'dummy' } });
        g.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`holdfast exited with ${code}`))));
      });
      times.push(Number(process.hrtime.bigint() - t) / 1e6);
    }
    return times.sort((x, y) => x - y)[1];
  } finally {
    xvfb.kill('SIGTERM');
  }
}

// A phone: 360 x 640 CSS pixels at 2 device pixels each, touch only.
const phone = { width: 360, height: 640, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

// What the page took before its first frame: its time, and the bytes that
// came over the network (headers and bodies, as sent) for the page and every
// file whose answer ended before that frame.
async function firstFrame(page, ms = 60000) {
  const at = await until('the first frame', () => page.evaluate(() => window.holdfastFirstFrameMs), ms);
  const bytes = await page.evaluate((t) => {
    const nav = performance.getEntriesByType('navigation')[0];
    let n = nav ? nav.transferSize : 0;
    for (const e of performance.getEntriesByType('resource')) if (e.responseEnd <= t) n += e.transferSize;
    return n;
  }, at);
  return { ms: at, bytes };
}

// A first visit on a throttled line in a fresh context (nothing cached):
// Chromium's own throttling, bytes a second and the round trip's latency.
// onPage runs before the first frame, afterFrame after it.
async function throttledVisit(url, name, line, onPage, afterFrame) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.setViewport(phone);
    if (line) await page.emulateNetworkConditions(line);
    page.on('pageerror', (e) => consoleLines.push(`${name}: page error: ${e.message}`));
    page.on('console', (m) => { if (/cannot load|resources:/i.test(m.text())) consoleLines.push(`${name}: ${m.text()}`); });
    await page.goto(url, { waitUntil: 'domcontentloaded' });
    if (onPage) await onPage(page);
    const first = await firstFrame(page);
    if (afterFrame) await afterFrame(page);
    return first;
  } finally {
    await context.close();
  }
}

const kB = (n) => `${(n / 1000).toFixed(0)} kB`;

let server, browser;
const consoleLines = [];
const figures = [];
try {
  // The desktop game's menu, as the reference the browser's must match, at
  // scale 1 and at scale 2 (the art the desktop window draws at twice the size).
  const refMenu = join(outDir, 'desktop-menu.png');
  const refMenu2 = join(outDir, 'desktop-menu-2x.png');
  for (const [shot, scale] of [[refMenu, '1'], [refMenu2, '2']]) {
    execFileSync(holdfastBin, ['--headless', '--data-dir', join(work, `desktop-${scale}`), '--seed', '1', '--shot-scale', scale,
      '--leaderboard-url', 'http://127.0.0.1:9', '--promo-url', 'http://127.0.0.1:9'],
    { input: `frames 30\nshot ${shot}\nquit\n`, stdio: ['pipe', 'ignore', 'ignore'] });
  }

  server = await startServer();
  const url = `http://127.0.0.1:${server.port}/`;
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir: join(work, 'profile'),
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
      '--autoplay-policy=no-user-gesture-required', '--no-first-run', '--no-default-browser-check'],
  });

  // The first visit on a slow line (1.6 Mbit/s, 150 ms) and a middling one
  // (9 Mbit/s, 85 ms): the splash is shot when its bar is half way.
  const slow = await throttledVisit(url, 'slow', { download: 1.6e6 / 8, upload: 0.75e6 / 8, latency: 150 }, async (page) => {
    const half = await until('the splash half way', () => page.evaluate(() => {
      const bar = document.querySelector('#splash .bar');
      return bar && Number(bar.getAttribute('aria-valuenow')) >= 50;
    }), 60000).catch(() => false);
    if (half) writeFileSync(join(outDir, 'browser-splash.png'), await page.screenshot());
    const text = await page.evaluate(() => document.getElementById('splash').innerText);
    check('the splash shows its progress, no counts', half && !/\d/.test(text), JSON.stringify(text));
  });
  // On the middling line, play is tapped as soon as the menu shows: the tap
  // waits (the page says so) until the rest has come, then opens the run
  // screen, whose pictures are all there.
  const middling = await throttledVisit(url, 'middling', { download: 9e6 / 8, upload: 1.5e6 / 8, latency: 85 }, null,
    async (page) => {
      const view = await contentToPage(page);
      const menu = await page.screenshot({ clip: view.clip });
      const [px, py] = view.map(160, 300);
      await page.touchscreen.tap(px, py);
      await sleep(100);
      const held = await page.evaluate(() => ({
        waits: document.getElementById('wait').classList.contains('on'),
        rest: !!window.Module.hfStream.fetched['holdfast-rest'],
      }));
      await until('the rest on the middling line', () => page.evaluate(() => window.Module.hfStream.fetched['holdfast-rest']), 30000);
      await sleep(1500); // the slide to the run screen
      const after = await page.screenshot({ clip: view.clip });
      writeFileSync(join(outDir, 'browser-waited.png'), after);
      const moved = await meanDifference(page, menu, after);
      const shown = await page.evaluate(() => document.getElementById('wait').classList.contains('on'));
      check('a tap before the rest has come waits for it, then opens its screen', held.waits && !held.rest && !shown && moved > 12,
        `waiting ${held.waits} (rest there: ${held.rest}), then ${shown ? 'still waiting' : 'done'}; the screen changed by ${moved.toFixed(1)} of 255`);
    });
  figures.push(`slow line: first menu frame ${Math.round(slow.ms)} ms, ${kB(slow.bytes)} before it`);
  figures.push(`middling line: first menu frame ${Math.round(middling.ms)} ms, ${kB(middling.bytes)} before it`);
  goal('the first frame on the slow line within 5 s', slow.ms <= 5000, `${Math.round(slow.ms)} ms`);
  goal('the first frame on the middling line within 1.2 s', middling.ms <= 1200, `${Math.round(middling.ms)} ms`);
  // What the first frame waits for: the module and the first screen's files,
  // 794 kB with the headers (the whole build, 2.86 MB, before they were split).
  check('at most 800 kB before the first frame: the first screen\'s files only', slow.bytes <= 800e3, kB(slow.bytes));

  const loopback = await throttledVisit(url, 'loopback', null);
  // A page that is not cross-origin isolated (served without the two headers)
  // cannot share memory with a worker: it runs the game on its own thread.
  {
    const context = await browser.createBrowserContext();
    const named = 'not isolated';
    try {
      const p = await context.newPage();
      await p.setViewport(phone);
      p.on('pageerror', (e) => consoleLines.push(`${named}: page error: ${e.message}`));
      p.on('console', (m) => { if (/cannot load|resources:|abort|exception/i.test(m.text())) consoleLines.push(`${named}: ${m.text()}`); });
      await p.setRequestInterception(true);
      p.on('request', async (request) => {
        if (!request.isNavigationRequest()) return request.continue();
        const res = await fetch(request.url(), { headers: { 'Accept-Encoding': 'identity' } });
        const headers = Object.fromEntries([...res.headers].filter(([k]) => !/^cross-origin-/.test(k)));
        return request.respond({ status: res.status, headers, body: Buffer.from(await res.arrayBuffer()) });
      });
      await p.goto(url, { waitUntil: 'domcontentloaded' });
      const first = await firstFrame(p, 20000);
      const seen = await p.evaluate(() => ({
        isolated: window.crossOriginIsolated, threaded: window.Module.hfThreaded,
        files: performance.getEntriesByType('resource').map((e) => e.name.replace(/.*\//, '')).filter((n) => /^holdfast[-.]/.test(n)),
      }));
      check('a page that is not cross-origin isolated runs the game on its own thread', !seen.isolated &&
        seen.threaded === false && seen.files.includes('holdfast.wasm') && !seen.files.some((n) => n.startsWith('holdfast-mt')),
      JSON.stringify(seen));
      figures.push(`not isolated (the game on the page's thread), loopback: first menu frame ${Math.round(first.ms)} ms`);
    } finally {
      await context.close();
    }
  }
  const desktopMs = await desktopStartUpMs().catch((e) => { console.log(`info: no desktop window (${e.message})`); return null; });
  const page = await browser.newPage();
  await page.setViewport(phone);
  page.on('console', (m) => consoleLines.push(m.text()));
  page.on('pageerror', (e) => consoleLines.push('page error: ' + e.message));

  const started = Date.now();
  await page.goto(url, { waitUntil: 'load' });
  const firstFrameMs = (await firstFrame(page, 20000)).ms;
  check('the menu\'s first frame is drawn', firstFrameMs > 0, `${Math.round(firstFrameMs)} ms after navigation start, ${Date.now() - started} ms here`);
  const renderer = await page.evaluate(() => {
    const gl = document.createElement('canvas').getContext('webgl');
    return gl ? 'WebGL' : 'no WebGL';
  });
  // The service makes the page cross-origin isolated: the game runs in a worker.
  const where = await page.evaluate(() => ({
    isolated: window.crossOriginIsolated, threaded: window.Module.hfThreaded,
    files: performance.getEntriesByType('resource').map((e) => e.name.replace(/.*\//, '')).filter((n) => /^holdfast[-.]/.test(n)),
  }));
  check('the game runs in a worker, off the page\'s thread (the page cross-origin isolated)', where.isolated &&
    where.threaded === true && where.files.includes('holdfast-mt.wasm') && !where.files.includes('holdfast.wasm'),
  JSON.stringify(where));
  const marks = await page.evaluate(() => performance.getEntriesByType('mark').map((m) => `${m.name} ${Math.round(m.startTime)}`).join(', '));
  console.log(`info: ${renderer}; first frame ${Math.round(firstFrameMs)} ms after navigation start (${marks})`);
  writeFileSync(join(outDir, 'first-frame-ms.txt'), `${Math.round(firstFrameMs)}\n`);
  figures.push(`loopback: first menu frame ${Math.round(loopback.ms)} ms, ${kB(loopback.bytes)} before it`);
  if (desktopMs !== null) {
    figures.push(`desktop window: start-up to the first menu frame ${Math.round(desktopMs)} ms`);
    goal('loopback within 3 times the desktop window\'s start-up', loopback.ms <= 3 * desktopMs,
      `${Math.round(loopback.ms)} ms against ${Math.round(desktopMs)} ms`);
  }

  // The rest and the art at scale 2 come after the first frame.
  await until('the rest and the art at scale 2', () => page.evaluate(() => {
    const f = window.Module.hfStream.fetched;
    return f['holdfast-rest'] && f['holdfast-art2'];
  }), 20000).catch(() => null);
  const streamed = await page.evaluate(() => Object.keys(window.Module.hfStream.fetched));
  check('the rest and the art at scale 2 stream in after the first frame',
    streamed.includes('holdfast-rest') && streamed.includes('holdfast-art2') && !streamed.includes('holdfast-art3'), streamed.join(' '));
  await sleep(1500); // the menu's entrance settles (the reference is frame 30)
  let view = await contentToPage(page);
  const menuShot = await page.screenshot({ clip: view.clip });
  writeFileSync(join(outDir, 'browser-menu.png'), menuShot);
  const menuDiff = await meanDifference(page, menuShot, readFileSync(refMenu));
  check('the menu reads as the desktop window\'s', menuDiff < 12, `mean difference ${menuDiff.toFixed(2)} of 255`);
  // Sharp: at 640 x 960 the page's menu is closer to the desktop's scale-2
  // art than to its scale-1 art stretched.
  const sharp = await meanDifference(page, menuShot, readFileSync(refMenu2), 640, 960);
  const soft = await meanDifference(page, menuShot, readFileSync(refMenu), 640, 960);
  check('the menu is drawn with the art at scale 2', sharp < soft, `difference ${sharp.toFixed(2)} to scale 2, ${soft.toFixed(2)} to scale 1 stretched`);

  // Phone behaviour: nothing scrolls, zooms, refreshes on a pull or selects.
  const style = await page.evaluate(() => {
    const b = getComputedStyle(document.body), c = getComputedStyle(document.getElementById('canvas'));
    return { touch: c.touchAction, overscroll: b.overscrollBehaviorY, select: b.userSelect, overflow: b.overflow,
      scroll: document.scrollingElement.scrollHeight <= innerHeight };
  });
  check('no scrolling, zooming, pull-to-refresh or selection', style.touch === 'none' && style.overscroll === 'none' &&
    style.select === 'none' && style.overflow === 'hidden' && style.scroll, JSON.stringify(style));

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

  // Sound pauses while the page is out of view and comes back with it.
  const audio = await page.evaluate(async () => {
    const ctx = window.Module.SDL2 && window.Module.SDL2.audioContext;
    if (!ctx) return 'no audio context';
    const flip = async (hidden) => {
      Object.defineProperty(document, 'hidden', { value: hidden, configurable: true });
      Object.defineProperty(document, 'visibilityState', { value: hidden ? 'hidden' : 'visible', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
      await new Promise((r) => setTimeout(r, 300));
      return ctx.state;
    };
    const hidden = await flip(true), shown = await flip(false);
    return `${hidden} when hidden, ${shown} when shown`;
  });
  check('the sound pauses while the page is hidden', audio === 'suspended when hidden, running when shown', audio);

  // Landscape: the game keeps portrait, letterboxed between bars.
  await page.setViewport({ ...phone, width: 640, height: 360 });
  await sleep(600);
  const wide = await page.screenshot();
  writeFileSync(join(outDir, 'browser-landscape.png'), wide);
  const bars = await page.evaluate(async (png) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + png;
    await img.decode();
    const c = new OffscreenCanvas(img.width, img.height), g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const at = (x, y) => Array.from(g.getImageData(x, y, 1, 1).data.slice(0, 3));
    return { left: at(20, img.height / 2), right: at(img.width - 20, img.height / 2), middle: at(img.width / 2, 40) };
  }, wide.toString('base64'));
  const black = (p) => p.every((v) => v < 16);
  check('landscape letterboxes the portrait game', black(bars.left) && black(bars.right) && !black(bars.middle), JSON.stringify(bars));
  await page.setViewport(phone);

  const fileErrors = consoleLines.filter((l) => /cannot load|cannot read|resources:/i.test(l));
  check('no file missing on any screen', fileErrors.length === 0, fileErrors.slice(0, 3).join(' | '));
  const errors = consoleLines.filter((l) => /abort|exception|RuntimeError|page error/i.test(l));
  check('no runtime error on the page', errors.length === 0, errors.slice(0, 3).join(' | '));

  // Offline, in a context of its own (a device of its own): one visit, the
  // service gone, a start and a run with no network, the score posted when
  // the service is back; then a new build, taken whole at the next start.
  const offline = await browser.createBrowserContext();
  try {
    const op = await offline.newPage();
    await op.setViewport(phone);
    const lines = [];
    op.on('console', (m) => lines.push(m.text()));
    op.on('pageerror', (e) => lines.push('page error: ' + e.message));
    browser.on('targetcreated', async (t) => {
      if (t.type() !== 'service_worker') return;
      const w = await t.worker().catch(() => null);
      if (w) w.on('console', (m) => lines.push('service worker: ' + m.text()));
    });
    await op.goto(url, { waitUntil: 'load' });
    await firstFrame(op, 20000);
    const controlled = await until('the service worker in charge', () => op.evaluate(async () => {
      const reg = await navigator.serviceWorker.getRegistration();
      return !!(reg && reg.active && navigator.serviceWorker.controller &&
        window.Module.hfStream.fetched['holdfast-art2'] && Object.keys(window.Module.hfKeep).length === 0);
    }), 30000).catch(() => false);
    check('a service worker keeps the build after one visit', controlled);
    const build = await op.evaluate(() => window.hfBuild);

    const port = server.port;
    await stopServer(server);
    server = null;
    await op.reload({ waitUntil: 'load' });
    const again = await firstFrame(op, 20000).catch(() => null);
    await until('the rest offline', () => op.evaluate(() => window.Module.hfStream.fetched['holdfast-rest']), 10000).catch(() => null);
    await sleep(1500);
    let oview = await contentToPage(op);
    writeFileSync(join(outDir, 'browser-offline.png'), await op.screenshot({ clip: oview.clip }));
    const offlineThreaded = await op.evaluate(() => window.Module.hfThreaded);
    check('the game starts with no network', again !== null && again.ms > 0,
      again ? `first frame ${Math.round(again.ms)} ms, ${offlineThreaded ? 'in a worker' : 'on the page\'s thread'}` : 'no frame');

    // A run with no network: its score waits on the device.
    const otap = async (x, y) => {
      const [px, py] = oview.map(x, y);
      await op.touchscreen.tap(px, py);
    };
    await otap(160, 300);
    await sleep(1500);
    await otap(160, 310);
    await sleep(1200);
    let [ox, oy] = oview.map(160, 400);
    await op.touchscreen.touchStart(ox, oy);
    await sleep(2500);
    await op.touchscreen.touchEnd();
    await sleep(3000);
    server = await startServer(port);
    // Back online: the next start posts the best the service has not confirmed.
    await op.reload({ waitUntil: 'load' });
    await firstFrame(op, 20000);
    const top = await until('the offline score on the service', async () => {
      const list = JSON.parse((await api(server.port, '/api/top.php?app_id=zorbity&start=1&len=50')).body);
      return list.length >= 2 ? list : null;
    }, 20000).catch(() => null);
    check('the score made offline is posted when the service is back', top !== null, top ? JSON.stringify(top) : 'not posted');

    // A new build on the service: the running page stays wholly the old one,
    // the next start is wholly the new one.
    const next = 'next-build';
    for (const f of ['sw.js', 'index.html']) {
      const path = join(webDir, f);
      writeFileSync(path, readFileSync(path, 'utf8').replaceAll(build, next));
      for (const twin of ['.gz', '.zst']) rmSync(path + twin, { force: true });
    }
    await op.reload({ waitUntil: 'load' });
    await firstFrame(op, 20000);
    const waiting = await until('the new build installed', () => op.evaluate(async () => {
      const reg = await navigator.serviceWorker.getRegistration();
      return !!(reg && reg.waiting);
    }), 30000).catch(() => false);
    const stillOld = await op.evaluate(() => window.hfBuild);
    // The next start: the game closed and opened again, as a phone does.
    await op.close();
    const np = await offline.newPage();
    await np.setViewport(phone);
    np.on('console', (m) => lines.push(m.text()));
    np.on('pageerror', (e) => lines.push('page error: ' + e.message));
    await np.goto(url, { waitUntil: 'load' });
    await until('the new build\'s first frame', async () => {
      try {
        return await np.evaluate(() => window.hfBuild === 'next-build' && window.holdfastFirstFrameMs);
      } catch (e) { return false; } // the page loading again
    }, 30000).catch(() => null);
    const now = await np.evaluate(async () => ({ build: window.hfBuild, caches: await caches.keys() }));
    check('a new build waits, then is used whole at the next start', waiting && stillOld === build &&
      now.build === next && now.caches.length === 1 && now.caches[0] === `holdfast-${next}`,
      `waiting ${waiting}, then ${stillOld}, then ${now.build}; caches ${now.caches.join(' ')}`);
    const oerrors = lines.filter((l) => /abort|exception|RuntimeError|page error|cannot load/i.test(l));
    check('no runtime error offline', oerrors.length === 0, oerrors.slice(0, 3).join(' | '));
    writeFileSync(join(outDir, 'console-offline.log'), lines.join('\n') + '\n');
  } finally {
    await offline.close();
  }

  // A replay watched under the desktop's headless driver, and in a page of
  // its own (?watch=N, from the service): the "watch: ..." line each prints
  // at the run's end (where it ended, a digest of every body's place then and
  // one over every frame).
  const watchOnDesktop = (file, dataDir) => {
    const out = execFileSync(holdfastBin, ['--headless', '--data-dir', join(work, dataDir), '--watch', file,
      '--leaderboard-url', 'http://127.0.0.1:9', '--promo-url', 'http://127.0.0.1:9'],
    { input: 'frames 2000\nquit\n', stdio: ['pipe', 'pipe', 'ignore'] }).toString();
    return (out.match(/^watch: .*$/m) || ['none'])[0];
  };
  const watchInPage = async (rank, log) => {
    const wc = await browser.createBrowserContext();
    try {
      const wp = await wc.newPage();
      await wp.setViewport(phone);
      const lines = [];
      wp.on('console', (m) => lines.push(m.text()));
      await wp.goto(`${url}?watch=${rank}`, { waitUntil: 'load' });
      const seen = await until('the watched run\'s end', () => lines.find((l) => l.startsWith('watch: ')) || null, 150000)
        .catch(() => 'none');
      writeFileSync(join(outDir, log), lines.join('\n') + '\n');
      return seen;
    } finally {
      await wc.close();
    }
  };

  // A long run with busy skies, played by the page's own build: the bot's run
  // of 60 s among Action15's turning blocks (tests/game/replays, recorded on
  // the desktop), sent to the service, watched in a page (?watch=N), and
  // watched on the desktop (holdfast --headless --watch). Each says where the
  // run ended, a digest of every body's place then (the object's x, y and
  // rotation, and Box2D's position and the sine and cosine of its angle), and
  // one over every frame of the run; the two must be the same line.
  {
    const file = fileURLToPath(new URL('../game/replays/bot-seed12-pattern15-599.hfr', import.meta.url));
    const bytes = readFileSync(file);
    await api(server.port, '/api/u.php?app_id=zorbity&did=web-long-run&score=599');
    const sent = await fetch(`http://127.0.0.1:${server.port}/api/replay.php?app_id=zorbity&did=web-long-run`,
      { method: 'POST', body: bytes }).then((r) => r.text());
    let rank = 0;
    for (let n = 1; n <= 5 && !rank; n++) {
      const r = await fetch(`http://127.0.0.1:${server.port}/api/replay.php?app_id=zorbity&rank=${n}`);
      if (r.status === 200 && Buffer.from(await r.arrayBuffer()).equals(bytes)) rank = n;
    }
    const desktop = watchOnDesktop(file, 'desktop-watch');
    await page.close(); // one game running at a time
    const watchStart = Date.now();
    const seen = await watchInPage(rank, 'console-watch.log');
    figures.push(`the long run watched in the page: ${Math.round((Date.now() - watchStart) / 1000)} s`);
    check('a long run (60 s, turning blocks) plays in the page as on the desktop, every body in the same place in every frame',
      sent === '{"verified":true,"score":599}' && rank > 0 && seen === desktop && / at frame 1815 with 599 points/.test(desktop),
      `service ${sent}, rank ${rank}; page "${seen}", desktop "${desktop}"`);

    // The run this page recorded itself, as the service keeps it: the same
    // end, body for body, in the page and on the desktop.
    let recorded = { rank: 0, desktop: 'none' };
    for (let n = 1; n <= 5 && !recorded.rank && posted; n++) {
      const r = await fetch(`http://127.0.0.1:${server.port}/api/replay.php?app_id=zorbity&rank=${n}`);
      if (r.status !== 200) continue;
      const got = Buffer.from(await r.arrayBuffer());
      if (got.equals(bytes)) continue;
      const saved = join(work, 'recorded-here.hfr');
      writeFileSync(saved, got);
      const line = watchOnDesktop(saved, 'desktop-watch-recorded');
      if (line.includes(` with ${posted[0].score} points;`)) recorded = { rank: n, desktop: line };
    }
    const seenRecorded = recorded.rank ? await watchInPage(recorded.rank, 'console-watch-recorded.log') : 'none';
    check('the run recorded in this page ends the same in the page and on the desktop, every body in the same place in every frame',
      recorded.rank > 0 && seenRecorded === recorded.desktop,
      `rank ${recorded.rank}; page "${seenRecorded}", desktop "${recorded.desktop}"`);
  }
  // Installable: Chromium's own judgement of the manifest and the worker.
  const ip = await browser.newPage();
  await ip.setViewport(phone);
  await ip.goto(url, { waitUntil: 'load' });
  await firstFrame(ip, 20000);
  const cdp = await ip.createCDPSession();
  const manifest = await cdp.send('Page.getAppManifest');
  const installErrors = (await cdp.send('Page.getInstallabilityErrors')).installabilityErrors.map((e) => e.errorId);
  check('the page is installable (its manifest and service worker found)', manifest.errors.length === 0 &&
    installErrors.length === 0 && /"short_name"/.test(manifest.data || ''),
  `manifest errors ${JSON.stringify(manifest.errors)}, installability ${JSON.stringify(installErrors)}`);
  await ip.close();

  // Lighthouse's audit with its mobile profile, on the served build.
  const { default: lighthouse } = await import('lighthouse');
  const audit = await lighthouse(url, { port: Number(new URL(browser.wsEndpoint()).port), output: 'json', logLevel: 'error',
    onlyCategories: ['performance', 'accessibility', 'best-practices'] });
  writeFileSync(join(outDir, 'lighthouse.json'), audit.report);
  const score = (c) => Math.round(100 * (audit.lhr.categories[c].score || 0));
  const [perf, access, practices] = ['performance', 'accessibility', 'best-practices'].map(score);
  const metric = (id) => audit.lhr.audits[id] && audit.lhr.audits[id].displayValue;
  figures.push(`Lighthouse (mobile): performance ${perf}, accessibility ${access}, best practices ${practices}; ` +
    `first contentful paint ${metric('first-contentful-paint')}, largest ${metric('largest-contentful-paint')}, ` +
    `total blocking time ${metric('total-blocking-time')}`);
  goal('Lighthouse performance at least 90', perf >= 90, String(perf));
  check('Lighthouse accessibility at least 90', access >= 90, String(access));
  check('Lighthouse best practices at least 95', practices >= 95, String(practices));
  const failing = Object.values(audit.lhr.audits).filter((a) => a.score !== null && a.score < 0.9 &&
    a.scoreDisplayMode !== 'informative' && a.scoreDisplayMode !== 'manual').map((a) => a.id);
  console.log(`info: Lighthouse audits under 0.9: ${failing.join(' ') || 'none'}`);

  for (const f of figures) console.log(`figure: ${f}`);
  for (const g of goals) console.log(`goal ${g}`);
  writeFileSync(join(outDir, 'figures.txt'), [...figures, ...goals.map((g) => `goal ${g}`)].join('\n') + '\n');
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
