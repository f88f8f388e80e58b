// The programs in their page, in headless Chromium: one scripted session per
// program, each checked against the desktop program run headless on the same
// picture and keys.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import {
  binDir, browserCpuShare, canvasRgb, launch, pngRgb, root, runHeadless, scratch, serve, until, webDir,
} from './support.mjs';

const kBusyLimit = 0.05;  // the page's main thread busy at most this share of the time
// The whole browser's share of a processor beyond the page alone: while the
// viewer waits for a key after a picture, and while the clock runs. Measured
// here at about 0.1-0.5 % (up to 2 % in the whole run, where a renderer of an
// earlier test is still at work) and 2.5-4.5 % (the clock's wake at each timer
// tick through Asyncify, and its audio output, about a third each); the
// bounds sit above, so that a busy machine does not fail them while a page
// that polls again (8 % and 11 %) still does.
const kViewerWaitCpu = 0.03, kClockCpu = 0.06;
const kSettleMs = 2000, kMeasureMs = 10000;
// Each program's module, gzipped: Asyncify instruments only what can wait.
const kModuleGzipLimit = 170 * 1024;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

let server, url, browser;
before(async () => {
  ({ server, url } = await serve());
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

async function openPage(query = '') {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(`${url}${query}`);
  await until(page, () => window.driveReady === true);
  return page;
}

// Keys as a keyboard sends them (accented letters too: the key gives the
// text); \n is Enter, \b Backspace.
async function typeKeys(page, text) {
  const cdp = await page.createCDPSession();
  for (const ch of text) {
    if (ch === '\n') {
      await page.keyboard.press('Enter');
    } else if (ch === '\b') {
      await page.keyboard.press('Backspace');
    } else {
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key: ch, text: ch });
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: ch });
    }
    await sleep(15);
  }
  await cdp.detach();
}

async function frames(page) { return page.evaluate(() => window.pcx16.frames); }

// Share of the time the page's main thread ran tasks, over ms.
async function busyShare(page, ms) {
  const first = await page.metrics();
  await sleep(ms);
  const last = await page.metrics();
  return (last.TaskDuration - first.TaskDuration) / (last.Timestamp - first.Timestamp);
}

async function exitCode(page) {
  await until(page, () => window.pcx16.exitCode !== null);
  return page.evaluate(() => window.pcx16.exitCode);
}

function assertSamePicture(actual, expected, what) {
  assert.equal(actual.width, expected.width, `${what}: width`);
  assert.equal(actual.height, expected.height, `${what}: height`);
  const differing = actual.data.findIndex((b, i) => b !== expected.data[i]);
  if (differing < 0) return;
  // The page's picture is kept for a look beside the expected one.
  const kept = join(scratch(), 'page.ppm');
  writeFileSync(kept, Buffer.concat([Buffer.from(`P6\n${actual.width} ${actual.height}\n255\n`), actual.data]));
  const pixel = Math.floor(differing / 3);
  assert.fail(`${what}: pixel (${pixel % actual.width}, ${Math.floor(pixel / actual.width)}) differs; the page showed ${kept}`);
}

// The page's drive listing: name -> size.
async function driveFiles(page) {
  return page.$$eval('#files li', (items) => Object.fromEntries(
    items.map((li) => [li.querySelector('a').textContent, parseInt(li.querySelector('.size').textContent, 10)])));
}

// Waits until the drive lists name with at least size bytes (a recording's
// name is listed, empty, from its start).
async function untilOnDrive(page, name, size) {
  await until(page, ([wanted, least]) => [...document.querySelectorAll('#files li')].some((li) =>
    li.querySelector('a').textContent === wanted && parseInt(li.querySelector('.size').textContent, 10) >= least), [name, size]);
}

// Clicks the drive's link for name and returns the downloaded file's name and bytes.
async function download(page, name) {
  const folder = scratch();
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder, eventsEnabled: true });
  const done = new Promise((resolve, reject) => {
    cdp.on('Browser.downloadProgress', (e) => {
      if (e.state === 'completed') resolve();
      if (e.state === 'canceled') reject(new Error(`the download of ${name} was cancelled`));
    });
  });
  await page.$$eval('#files a', (links, wanted) => links.find((a) => a.textContent === wanted).click(), name);
  await done;
  await cdp.detach();
  const files = readdirSync(folder);
  assert.equal(files.length, 1, `downloaded: ${files}`);
  return { name: files[0], bytes: readFileSync(join(folder, files[0])) };
}

// A 16-colour picture in blocks, written by netpbm's encoder as four planes.
function netpbmPicture(folder, name) {
  const colours = [0, 0, 0, 0, 0, 170, 0, 170, 0, 0, 170, 170, 170, 0, 0, 170, 0, 170, 170, 85, 0,
    170, 170, 170, 85, 85, 85, 85, 85, 255, 85, 255, 85, 85, 255, 255, 255, 85, 85, 255, 85, 255,
    255, 255, 85, 255, 255, 255];
  const width = 640, height = 480;
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`);
  const body = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const v = (Math.floor(x / 40) + Math.floor(y / 30) * 3) % 16;
      body.set(colours.slice(v * 3, v * 3 + 3), (y * width + x) * 3);
    }
  }
  writeFileSync(join(folder, 'in.ppm'), Buffer.concat([header, body]));
  const pcx = execFileSync('ppmtopcx', ['-planes=4', join(folder, 'in.ppm')], { stdio: ['ignore', 'pipe', 'ignore'] });
  writeFileSync(join(folder, name), pcx);
  return join(folder, name);
}

describe('the page', () => {
  test('viewer shows a picture put on the drive from outside, as the desktop viewer does, and waits quietly', async (t) => {
    const folder = scratch();
    const picture = netpbmPicture(folder, 'été.pcx');
    const page = await openPage();
    await (await page.$('#upload')).uploadFile(picture);
    await until(page, () => [...document.querySelectorAll('#files a')].some((a) => a.textContent === 'été.pcx'));
    // A file that is no PCX picture name stays off the drive.
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['x'], 'notes.txt'));
      data.items.add(new File([new Uint8Array([10, 5, 1, 4])], 'DROP.PCX'));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
    });
    await until(page, () => [...document.querySelectorAll('#files a')].some((a) => a.textContent === 'DROP.PCX'));
    const files = await driveFiles(page);
    assert.equal(files['notes.txt'], undefined);
    assert.equal(files['mire.pcx'], readFileSync(join(root, 'pictures/mire.pcx')).length);

    await page.click('button[data-program=viewer]');
    await until(page, () => window.pcx16.frames > 0);
    t.diagnostic(`viewer: first prompt ${Math.round(await page.evaluate(() => window.pcx16.firstFrameMs))} ms after the page's start`);
    for (const program of ['viewer', 'converter', 'clock', 'cgaview']) {
      const wasm = readFileSync(join(webDir, 'bin', `${program}.wasm`));
      const gzipped = gzipSync(wasm, { level: 9 }).length;
      t.diagnostic(`${program}.wasm: ${wasm.length} bytes, ${gzipped} gzipped`);
      assert.ok(gzipped <= kModuleGzipLimit, `${program}.wasm: ${gzipped} bytes gzipped`);
    }
    await typeKeys(page, 'été\n');
    await until(page, () => document.getElementById('canvas').height === 480);
    await sleep(300);
    const shown = await canvasRgb(page);

    runHeadless('viewer', folder, 'été\n{snapshot shot.png} ');
    assertSamePicture(shown, pngRgb(join(folder, 'shot.png')), 'viewer');

    const busy = await busyShare(page, 3000);
    t.diagnostic(`viewer: main thread busy ${(busy * 100).toFixed(1)} % during the key wait`);
    assert.ok(busy <= kBusyLimit, `busy ${busy}`);

    await page.keyboard.press('x');
    assert.equal(await exitCode(page), 0);
    assert.match(await page.$eval('#status', (e) => e.textContent), /viewer ended with exit code 0/);
    assert.equal(await page.$eval('#again', (e) => e.hidden), false);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('converter writes the same constant text as the desktop converter, downloadable, typed or pasted', async () => {
    const keys = 'bald\n \n100\n100\n147\n219\n ';
    const folder = scratch();
    copyFileSync(join(root, 'pictures/bald.pcx'), join(folder, 'bald.pcx'));
    runHeadless('converter', folder, keys, { PCX16_SNAPSHOT: 'end.png' });
    const desktop = readFileSync(join(folder, 'bald'));

    const page = await openPage('?run=converter');
    await until(page, () => window.pcx16 && window.pcx16.frames > 0);
    await typeKeys(page, `bali\bd${keys.slice(4)}`);
    assert.equal(await exitCode(page), 0);
    await until(page, () => [...document.querySelectorAll('#files a')].some((a) => a.textContent === 'bald'));
    const text = await download(page, 'bald');
    assert.equal(text.name, 'bald');
    assert.deepEqual(text.bytes, desktop);
    assertSamePicture(await canvasRgb(page), pngRgb(join(folder, 'end.png')), 'converter at its end');

    // Run again, the whole session pasted at once (more keys than the BIOS
    // buffer holds): the same text once more.
    await page.click('#again');
    await until(page, () => window.pcx16.frames > 0 && window.pcx16.exitCode === null);
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
    }, keys.replace(/\n/g, '\r\n'));
    assert.equal(await exitCode(page), 0);
    await untilOnDrive(page, 'bald', desktop.length);
    assert.deepEqual((await download(page, 'bald')).bytes, desktop);

    // A new run starts on the same drive, with the converter's text on it.
    await page.click('#again');
    await until(page, () => window.pcx16.frames > 0 && window.pcx16.exitCode === null);
    await page.click('#break');
    assert.equal(await exitCode(page), 255);
    assert.equal((await driveFiles(page)).bald, desktop.length);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('clock swings its pendulum with 1 ms clicks, as the desktop clock draws it, stays quiet, records, and ends when left', async (t) => {
    const page = await openPage('?run=clock&audiotap');
    await until(page, () => window.pcx16 && window.toneLog.length >= 8, null, 30000);

    // The clock as it stands, against the desktop clock at the same time of day.
    // Read in the middle of a second, when that second's tick is drawn.
    const hundredths = () => {
      const d = new Date();
      return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 100 +
        Math.floor(d.getMilliseconds() / 10);
    };
    let shown = null, time = 0;
    for (let i = 0; i < 20 && !shown; i++) {
      await until(page, () => {
        const ms = new Date().getMilliseconds();
        return ms >= 300 && ms <= 600 && new Date().getSeconds() >= 3;
      }, null, 5000);
      time = await page.evaluate(`(${hundredths})()`);
      const picture = await canvasRgb(page);
      if (Math.floor((await page.evaluate(`(${hundredths})()`)) / 100) === Math.floor(time / 100)) shown = picture;
    }
    assert.ok(shown, 'the canvas could not be read within one second');
    // The desktop clock started at the same time of day, with the time
    // passing to the middle of the same second: it has seen the same seconds.
    const started = await page.evaluate(() => window.pcx16.firstFrameTimeOfDay);
    const clock = (h) => [Math.floor(h / 360000), Math.floor(h / 6000) % 60, Math.floor(h / 100) % 60]
      .map((n) => String(n).padStart(2, '0')).join(':') + '.' + String(h % 100).padStart(2, '0');
    const folder = scratch();
    copyFileSync(join(root, 'pictures/dialface.pcx'), join(folder, 'dialface.pcx'));
    runHeadless('clock', folder, `{wait ${((time - started) / 100).toFixed(2)}}{snapshot clock.png}{esc}`, { PCX16_TIME: clock(started) });
    assertSamePicture(shown, pngRgb(join(folder, 'clock.png')), `clock from ${clock(started)} to ${clock(time)}`);

    const busy = await busyShare(page, 3000);
    t.diagnostic(`clock: main thread busy ${(busy * 100).toFixed(1)} % in its loop`);
    assert.ok(busy <= kBusyLimit, `busy ${busy}`);

    // Each second: 2600 Hz for 1 ms, then 500 Hz for 1 ms, on the audio clock.
    const tones = await page.evaluate(() => window.toneLog);
    const clicks = [];
    for (let i = 0; i + 3 < tones.length; i++) {
      if (Math.abs(tones[i].hz - 2600) < 10) clicks.push(tones.slice(i, i + 4));
    }
    assert.ok(clicks.length >= 4, `${clicks.length} clicks`);
    for (const [high, off1, low, off2] of clicks) {
      // The timer's divisors give 2605 and 500 Hz.
      assert.deepEqual([high.hz, off1.hz, low.hz, off2.hz], [2605, 0, 500, 0]);
      assert.ok(Math.abs(off1.at - high.at - 0.001) < 1e-6, `2600 Hz for ${off1.at - high.at} s`);
      assert.ok(Math.abs(off2.at - low.at - 0.001) < 1e-6, `500 Hz for ${off2.at - low.at} s`);
    }
    // A second apart on the program's time line.
    const seconds = clicks.map((c) => c[0].programAt);
    for (let i = 1; i < seconds.length; i++) {
      assert.ok(Math.abs(seconds[i] - seconds[i - 1] - 1) < 0.1, `clicks ${seconds[i] - seconds[i - 1]} s apart`);
    }
    // What the audio output played: each click sounds about 2 ms.
    const sounded = await page.evaluate(() => {
      const { rate, blocks } = window.audioTap;
      const runs = [];
      let start = -1, last = -1, n = 0;
      for (const block of blocks) {
        for (const v of block.data) {
          if (Math.abs(v) > 0.01) {
            if (start < 0 || n - last > rate * 0.01) {
              if (start >= 0) runs.push((last - start + 1) / rate);
              start = n;
            }
            last = n;
          }
          n++;
        }
      }
      if (start >= 0) runs.push((last - start + 1) / rate);
      return runs;
    });
    t.diagnostic(`clock: clicks sounded ${sounded.map((s) => (s * 1000).toFixed(2)).join(', ')} ms`);
    // The first and the last may be cut by the recording's start and end.
    const whole = sounded.slice(1, -1);
    assert.ok(whole.length >= 2, `${sounded.length} clicks heard`);
    for (const length of whole) assert.ok(length > 0.0015 && length < 0.003, `a click of ${length} s`);

    // Ctrl+F5 writes the screen to the drive as an indexed PNG.
    await page.keyboard.down('Control');
    await page.keyboard.press('F5');
    await page.keyboard.press('F6');
    await page.keyboard.up('Control');
    await sleep(2200);
    await page.click('#record');
    await untilOnDrive(page, 'clock-001.wav', 44100);
    const snapshot = join(folder, 'clock-001.png');
    writeFileSync(snapshot, (await download(page, 'clock-001.png')).bytes);
    assert.equal(pngRgb(snapshot).width, 640);
    const wav = (await download(page, 'clock-001.wav')).bytes;
    assert.equal(wav.toString('latin1', 0, 4), 'RIFF');
    const wavSeconds = wav.readUInt32LE(40) / 2 / 44100;
    assert.ok(wavSeconds > 2 && wavSeconds < 3, `${wavSeconds} s recorded`);

    // Another program chosen while a recording runs: the clock ends off
    // screen and its recording still reaches the drive.
    await page.click('#record');
    await sleep(500);
    await page.click('button[data-program=viewer]');
    await until(page, () => window.pcx16.program === 'viewer' && window.pcx16.frames > 0);
    await untilOnDrive(page, 'clock-002.wav', 44100 / 2);
    assert.equal(await page.$eval('#canvas', (c) => c.height), 400);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    assert.equal(await exitCode(page), 0);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('cgaview shows the CGA test card as the desktop does, at 4:3 and a whole scale, in full screen too; Ctrl-Break ends it', async () => {
    const folder = scratch();
    copyFileSync(join(root, 'pictures/mirecga.pcx'), join(folder, 'mirecga.pcx'));
    runHeadless('cgaview', folder, 'mirecga\n{snapshot cga.png} ');

    const page = await openPage('?run=cgaview');
    await until(page, () => window.pcx16 && window.pcx16.frames > 0);
    await typeKeys(page, 'mirecga\n');
    await until(page, () => document.getElementById('canvas').height === 200);
    await sleep(200);
    assertSamePicture(await canvasRgb(page), pngRgb(join(folder, 'cga.png')), 'cgaview');
    const box = await page.$eval('#canvas', (c) => c.getBoundingClientRect().toJSON());
    assert.equal(box.width * 3, box.height * 4);
    assert.equal(box.width % 640, 0);
    // The pixel under the mouse, in the mode's 320 x 200.
    await page.mouse.move(box.x + box.width * 0.75 + 1, box.y + box.height / 4 + 1);
    assert.equal(await page.$eval('#pointer', (e) => e.textContent), '(240, 50)');
    // Full screen: the largest whole scale that fits the screen; Alt+Enter leaves it.
    await page.click('#fullscreen');
    await until(page, () => document.fullscreenElement?.id === 'screen');
    const full = await page.evaluate(() => ({
      box: document.getElementById('canvas').getBoundingClientRect().toJSON(),
      scale: Math.floor(Math.min(innerWidth / 640, innerHeight / 480)),
    }));
    assert.deepEqual([full.box.width, full.box.height], [640 * full.scale, 480 * full.scale]);
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await until(page, () => document.fullscreenElement === null);

    await page.keyboard.down('Control');
    await page.keyboard.press('Pause');
    await page.keyboard.up('Control');
    assert.equal(await exitCode(page), 255);
    assert.match(await page.$eval('#status', (e) => e.textContent), /exit code 255/);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the whole browser sleeps while the viewer waits for a key and while the clock runs', async (t) => {
    const page = await openPage();
    await sleep(kSettleMs);
    const bare = await browserCpuShare(browser, kMeasureMs);
    // A spell of other work on the machine slows the browser's own threads
    // too: a figure over its limit is measured again, up to three times, and
    // the lowest kept.
    const measure = async (limit) => {
      let lowest = Infinity;
      for (let i = 0; i < 3 && lowest - bare > limit; i++) {
        lowest = Math.min(lowest, await browserCpuShare(browser, kMeasureMs));
      }
      return lowest;
    };

    await page.click('button[data-program=viewer]');
    await until(page, () => window.pcx16.frames > 0);
    await typeKeys(page, 'paysage\n');
    await until(page, () => document.getElementById('canvas').height === 480);
    await sleep(kSettleMs);
    const viewer = await measure(kViewerWaitCpu);

    await page.click('button[data-program=clock]');
    await until(page, () => window.pcx16.program === 'clock' && window.pcx16.frames > 0);
    await sleep(kSettleMs);
    const clock = await measure(kClockCpu);
    const percent = (share) => `${(share * 100).toFixed(2)} %`;
    t.diagnostic(`whole browser: page alone ${percent(bare)}, viewer waiting after a picture ${percent(viewer)}, clock ${percent(clock)}`);
    // What the program adds to the page it runs in, measured beside it.
    assert.ok(viewer - bare <= kViewerWaitCpu, `viewer waiting: ${percent(viewer)} of a processor`);
    assert.ok(clock - bare <= kClockCpu, `clock: ${percent(clock)} of a processor`);
    await page.keyboard.press('Escape');
    assert.equal(await exitCode(page), 0);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('notes on a missing picture and a refused file stay under the status; the Notes box off silences the program\'s', async () => {
    const notesShown = (page) => page.$$eval('#notes li', (items) => items.map((li) => li.textContent));
    const page = await openPage();
    // A file the drive refuses: its reason outlives the messages after it.
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['x'], 'notes.txt'));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
    });
    await until(page, () => document.querySelectorAll('#notes li').length === 1);

    const cases = [
      { notes: true, expect: [/^notes\.txt: no picture the browser can read; not added\.$/, /^viewer: absent\.pcx: no such file in \/drive$/] },
      { notes: false, expect: [/^notes\.txt: no picture the browser can read; not added\.$/] },
    ];
    for (const { notes, expect } of cases) {
      await page.$eval('#notes-on', (box, on) => { box.checked = on; }, notes);
      await page.click('button[data-program=viewer]');
      await until(page, () => window.pcx16.program === 'viewer' && window.pcx16.frames > 0);
      await typeKeys(page, 'absent\n');
      await until(page, () => document.getElementById('canvas').height === 480);
      await sleep(300);
      await page.keyboard.press('x');
      assert.equal(await exitCode(page), 0);
      assert.match(await page.$eval('#status', (e) => e.textContent), /viewer ended with exit code 0/);
      const shown = await notesShown(page);
      assert.equal(shown.length, expect.length, `notes ${notes ? 'on' : 'off'}: ${JSON.stringify(shown)}`);
      expect.forEach((pattern, i) => assert.match(shown[i], pattern));
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('the drive keeps what it was given and what the programs wrote across a reload, until it is cleared', async () => {
    const folder = scratch();
    const picture = netpbmPicture(folder, 'GARDE.PCX');
    const page = await openPage();
    // From the project's pictures alone (the browser's profile is the other tests' too).
    await page.click('#clear-drive');
    await until(page, () => /pictures alone/.test(document.getElementById('status').textContent));
    await (await page.$('#upload')).uploadFile(picture);
    await untilOnDrive(page, 'GARDE.PCX', 1);
    // A file a program writes: the converter's constant text.
    await page.click('button[data-program=converter]');
    await until(page, () => window.pcx16.program === 'converter' && window.pcx16.frames > 0);
    await typeKeys(page, 'bald\n \n100\n100\n147\n219\n ');
    assert.equal(await exitCode(page), 0);
    await untilOnDrive(page, 'bald', 1);
    const given = await driveFiles(page);

    await page.reload();
    await until(page, () => window.driveReady === true);
    assert.deepEqual(await driveFiles(page), given);
    assert.deepEqual((await download(page, 'GARDE.PCX')).bytes, readFileSync(picture));

    await page.click('#clear-drive');
    await until(page, () => ![...document.querySelectorAll('#files a')].some((a) => a.textContent === 'GARDE.PCX'));
    const project = Object.fromEntries(Object.entries(given).filter(([name]) => name !== 'GARDE.PCX' && name !== 'bald'));
    assert.deepEqual(await driveFiles(page), project);
    await page.reload();
    await until(page, () => window.driveReady === true);
    assert.deepEqual(await driveFiles(page), project);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a PNG put on the drive becomes NAME.pcx, as topcx makes it, and the viewer shows it as the desktop viewer shows topcx\'s file', async (t) => {
    // Photograph-like pictures that need dithering: one the screen's size, one
    // larger (resized) and partly see-through (laid onto white).
    const cases = [
      { file: 'Jardin en fleurs.png', name: 'Jardin_e', width: 640, height: 480, alpha: false },
      { file: 'vue.large.png', name: 'vue_larg', width: 1000, height: 700, alpha: true },
    ];
    const page = await openPage();
    for (const c of cases) {
      const folder = scratch();
      const body = Buffer.alloc(c.width * c.height * 3), mask = Buffer.alloc(c.width * c.height);
      for (let y = 0; y < c.height; y++) {
        for (let x = 0; x < c.width; x++) {
          const at = (y * c.width + x) * 3;
          body[at] = Math.round(255 * x / (c.width - 1));
          body[at + 1] = Math.round(255 * y / (c.height - 1));
          body[at + 2] = Math.round(127 + 127 * Math.sin((x + y) / 40));
          mask[y * c.width + x] = c.alpha && x < c.width / 4 ? 0 : 255;
        }
      }
      writeFileSync(join(folder, 'in.ppm'), Buffer.concat([Buffer.from(`P6\n${c.width} ${c.height}\n255\n`), body]));
      writeFileSync(join(folder, 'mask.pgm'), Buffer.concat([Buffer.from(`P5\n${c.width} ${c.height}\n255\n`), mask]));
      const png = join(folder, c.file);
      const args = c.alpha ? [`-alpha=${join(folder, 'mask.pgm')}`, join(folder, 'in.ppm')] : [join(folder, 'in.ppm')];
      writeFileSync(png, execFileSync('pnmtopng', args, { stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 1 << 26 }));
      execFileSync(join(binDir, 'pcx16'), ['topcx', png, join(folder, `${c.name}.pcx`)]);
      runHeadless('viewer', folder, `${c.name}\n{snapshot desk.png} `);

      await (await page.$('#upload')).uploadFile(png);
      await untilOnDrive(page, `${c.name}.pcx`, 128);
      assert.match((await page.$$eval('#notes li', (items) => items.map((li) => li.textContent))).join('\n'),
        new RegExp(`${c.file.replace(/\./g, '\\.')}: converted to ${c.name}\\.pcx`));
      await page.reload();
      await until(page, () => window.driveReady === true);
      await untilOnDrive(page, `${c.name}.pcx`, 128);
      const converted = (await download(page, `${c.name}.pcx`)).bytes;
      const desktop = readFileSync(join(folder, `${c.name}.pcx`));

      await page.click('button[data-program=viewer]');
      await until(page, () => window.pcx16.program === 'viewer' && window.pcx16.frames > 0);
      await typeKeys(page, `${c.name}\n`);
      await until(page, () => document.getElementById('canvas').height === 480);
      await sleep(300);
      const shown = await canvasRgb(page);
      const expected = pngRgb(join(folder, 'desk.png'));
      let differing = 0;
      for (let i = 0; i < shown.data.length; i += 3) {
        if (shown.data[i] !== expected.data[i] || shown.data[i + 1] !== expected.data[i + 1] ||
            shown.data[i + 2] !== expected.data[i + 2]) differing++;
      }
      t.diagnostic(`${c.file}: ${converted.equals(desktop) ? 'the same file as' : 'another file than'} topcx's; ` +
        `${differing} of 307200 pixels shown otherwise than the desktop viewer shows topcx's file`);
      if (converted.equals(desktop)) assert.equal(differing, 0);
      assert.ok(differing <= 307200 * 0.01, `${c.file}: ${differing} pixels differ`);
      await page.keyboard.press('x');
      assert.equal(await exitCode(page), 0);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});
