// The page around the programs: it chooses a program, runs it on a fresh
// machine (a new instance of the program's module), and keeps the drive the
// programs read and write. The page's half of the host lives in HostSide: the
// program (host_web.cpp) calls it through Module.web.
'use strict';

const kPrograms = ['viewer', 'converter', 'clock', 'cgaview'];
const kLogicalWidth = 640, kLogicalHeight = 480;  // every mode is shown at 4:3
const kDriveFolder = '/drive';
const kDriveScanMs = 500;   // how often the file list looks at a running program's drive
const kAudioLeadSeconds = 0.15;  // sound is scheduled this far ahead on the audio clock
const kAudioDriftSeconds = 0.05;  // and at most this much further after a silence
const kVolume = 0.15;
// The audio output stops this long after the last sound has played: a running
// audio context keeps a few threads of the browser busy, sound or none. Longer
// than a second, so that a program that sounds every second (the clock's
// click) keeps it running: stopping and starting the output each time costs
// the browser more than letting it run.
const kAudioRestSeconds = 1.5;
// Event kinds as host_web.cpp reads them.
const kText = 1, kKey = 2, kBreak = 3, kSnapshot = 4, kRecord = 5, kPasted = 6;
const kCtrl = 1, kAlt = 2, kShift = 4, kRepeat = 8;

const params = new URLSearchParams(location.search);
const $ = (id) => document.getElementById(id);

// The drive: file name -> bytes, kept across runs and programs.
const drive = new Map();
let run = null;  // the HostSide of the running (or last) program
let lastProgram = null;
let audio = null;

// The speaker: one square-wave oscillator behind a gain that opens and closes
// at the times the program sets, on the audio clock. The audio context rests
// (is suspended) through a silence, and takes up the sound where it stopped.
class Speaker {
  constructor() {
    const Context = window.AudioContext || window.webkitAudioContext;
    // Sound is scheduled ahead (kAudioLeadSeconds): the audio output may take
    // its larger buffers, and wake the browser less often.
    this.context = new Context({ latencyHint: 'playback' });
    this.gain = this.context.createGain();
    this.gain.gain.value = 0;
    this.oscillator = this.context.createOscillator();
    this.oscillator.type = 'square';
    this.oscillator.connect(this.gain);
    let out = this.gain;
    if (params.has('audiotap')) out = this.tap(out);
    out.connect(this.context.destination);
    this.oscillator.start();
    this.offset = null;  // audio time minus the program's time
    this.silent = true;
    this.resting = false;  // suspended by the page itself, not for want of a user's gesture
    this.restTimer = 0;
    this.quietFrom = 0;  // audio time at which the last sound ends
    // A context that starts (now, or at a user's gesture) with nothing to play rests soon.
    this.context.addEventListener('statechange', () => {
      if (this.context.state === 'running' && this.silent && !this.restTimer) this.restSoon();
    });
  }

  restSoon() {
    clearTimeout(this.restTimer);
    const left = this.quietFrom + kAudioRestSeconds - this.context.currentTime;
    this.restTimer = setTimeout(() => this.rest(), Math.max(left, kAudioRestSeconds) * 1000);
  }

  // Records what is played (the browser tests read it as page.audioTap).
  tap(source) {
    const node = this.context.createScriptProcessor(4096, 1, 1);
    window.audioTap = { rate: this.context.sampleRate, blocks: [] };
    node.onaudioprocess = (e) => {
      const data = e.inputBuffer.getChannelData(0);
      window.audioTap.blocks.push({ at: e.playbackTime, data: Array.from(data) });
      e.outputBuffer.getChannelData(0).set(data);
    };
    source.connect(node);
    return node;
  }

  // A user's gesture lets the audio start; a resting context stays at rest.
  resume() { if (!this.resting && this.context.state !== 'running') this.context.resume(); }

  // hz from at (seconds of performance.now()); 0 for silence.
  tone(hz, at) {
    const now = this.context.currentTime;
    // The two clocks are matched at the first tone, and again when a tone
    // after a silence would start in the audio clock's past, or further
    // ahead than the lead (the output's clock drifts from the page's while
    // the context runs on).
    const ahead = this.offset === null ? 0 : at + this.offset - now;
    if (this.offset === null ||
        (this.silent && (ahead < 0 || ahead > kAudioLeadSeconds + kAudioDriftSeconds))) {
      this.offset = now + kAudioLeadSeconds - performance.now() / 1000;
    }
    const when = at + this.offset;
    const audible = hz > 0 && hz * 2 < this.context.sampleRate;
    if (audible) this.oscillator.frequency.setValueAtTime(hz, when);
    this.gain.gain.setValueAtTime(audible ? kVolume : 0, when);
    this.silent = hz === 0;
    if (window.toneLog) window.toneLog.push({ hz, at: when, programAt: at });
    clearTimeout(this.restTimer);
    this.restTimer = 0;
    if (this.silent) {
      this.quietFrom = when;
      this.restSoon();
    } else if (this.resting) {
      this.resting = false;
      this.context.resume();
    }
  }

  // The clocks are matched again at the next tone: the audio clock does not
  // move while the context rests.
  rest() {
    this.restTimer = 0;
    if (!this.silent || this.context.state !== 'running') return;
    // Not before the silence has begun on the audio clock, and lasted a little.
    if (this.context.currentTime < this.quietFrom + kAudioRestSeconds) {
      this.restSoon();
      return;
    }
    this.resting = true;
    this.offset = null;
    this.context.suspend();
  }
}
// The tones as scheduled, for the browser tests: kept only with the audio
// tap, since it grows with every tone.
if (params.has('audiotap')) window.toneLog = [];

// One run of a program: what the program's host asks of the page.
class HostSide {
  constructor(program) {
    this.program = program;
    this.events = [];
    this.waker = null;
    this.timer = 0;
    this.scanTimer = 0;
    this.module = null;
    this.lastScan = 0;
    this.frames = 0;
    this.frameTimeOfDay = -1;  // the machine's time of day (hundredths) at the last frame
    this.firstFrameTimeOfDay = -1;
    this.firstFrameMs = null;
    this.exitCode = null;
    this.stamps = new Map();  // file name -> "mtime/size" as last seen on the run's drive
    this.context = $('canvas').getContext('2d');
  }

  // The program waits: it goes on after ms (never, for a negative ms), or at
  // once when an event comes.
  wait(ms, wakeUp) {
    const go = () => {
      clearTimeout(this.timer);
      this.waker = null;
      wakeUp();
    };
    this.waker = go;
    if (ms >= 0) this.timer = setTimeout(go, ms);
    // What the program wrote reaches the page's drive while it waits: at
    // once, or once the last look is old enough; at a later wait when this
    // one ends before that (a program that waits for each timer tick).
    const now = performance.now();
    const scanDue = this.lastScan + kDriveScanMs;
    if (now >= scanDue) {
      this.lastScan = now;
      syncDrive(this);
    } else if (!this.scanTimer && (ms < 0 || now + ms >= scanDue)) {
      this.scanTimer = setTimeout(() => {
        this.scanTimer = 0;
        this.lastScan = performance.now();
        syncDrive(this);
      }, scanDue - now);
    }
  }

  push(event) {
    this.events.push(event);
    if (this.waker) this.waker();
  }

  nextEvent() { return this.events.shift(); }

  // The lines [first, end) of the screen changed (all of them in a new size).
  present(pixels, width, height, first, end, timeOfDay) {
    if (this !== run) return;  // a run being replaced ends off screen
    const canvas = $('canvas');
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      first = 0;
      end = height;
      $('pointer').textContent = '';  // until the mouse moves in the new mode
    }
    if (end > first) {
      const clamped = new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length);
      this.context.putImageData(new ImageData(clamped, width, height), 0, 0, 0, first, width, end - first);
    }
    this.frames++;
    this.frameTimeOfDay = timeOfDay;
    if (this.firstFrameMs === null) {
      this.firstFrameMs = performance.now();
      this.firstFrameTimeOfDay = timeOfDay;
    }
  }

  tone(hz, at) { if (audio && (this === run || hz === 0)) audio.tone(hz, at); }

  // A one-line note of the run (a picture missing or refused, a line cut
  // short, a capture saved): it stays beside the status until the next run.
  note(text) {
    syncDrive(this);
    if (this === run) addNote('run', `${this.program}: ${text}`);
  }

  ended(code, report) {
    this.exitCode = code;
    syncDrive(this);
    showEnd(this, code, report);
  }
}

function showStatus(text) { $('status').textContent = text; }

// The notes under the status: the running (or last) program's, and why files
// given to the drive were refused; each kind is kept until the next run or the
// next files, whatever the status says meanwhile.
const notes = { drive: [], run: [] };
const kNotesKept = 8;  // of each kind, the newest

function addNote(kind, text) {
  notes[kind].push(text);
  if (notes[kind].length > kNotesKept) notes[kind].shift();
  showNotes();
}

function clearNotes(kind) {
  notes[kind] = [];
  showNotes();
}

function showNotes() {
  const list = $('notes');
  list.replaceChildren(...[...notes.drive, ...notes.run].map((text) => {
    const item = document.createElement('li');
    item.textContent = text;
    return item;
  }));
  list.hidden = list.childElementCount === 0;
}

function showEnd(side, code, report) {
  if (side !== run) return;
  showStatus(`${side.program} ended with exit code ${code}.`);
  $('report').hidden = report === '';
  $('report').textContent = report;
  $('again').hidden = false;
  for (const id of ['break', 'snapshot', 'record']) $(id).disabled = true;
}

// The files of a run's drive come back to the page's drive: those whose
// time or size differs from what the run was given or last gave back.
function syncDrive(side) {
  const fs = side.module && side.module.FS;
  if (!fs) return;
  let changed = false;
  for (const name of fs.readdir(kDriveFolder)) {
    // Hidden names are files still being written (they take their place whole).
    if (name.startsWith('.')) continue;
    const path = `${kDriveFolder}/${name}`;
    // Called from inside the program too: a file that cannot be read stays
    // off the page's drive rather than stop the program.
    try {
      const stat = fs.stat(path);
      if (!fs.isFile(stat.mode)) continue;
      const stamp = `${stat.mtime.getTime()}/${stat.size}`;
      if (side.stamps.get(name) === stamp) continue;
      drive.set(name, fs.readFile(path));
      kept.put(name, drive.get(name));
      side.stamps.set(name, stamp);
      changed = true;
    } catch (e) {
      console.warn(`${name} could not be read from the drive: ${e.message || e.errno}`);
    }
  }
  if (changed) listDrive();
}

// What a run is given: the drive's files, each with its stamp.
function fillDrive(side) {
  const fs = side.module.FS;
  fs.mkdir(kDriveFolder);
  for (const [name, bytes] of drive) putOnDrive(side, name, bytes);
  fs.chdir(kDriveFolder);
}

function putOnDrive(side, name, bytes) {
  const fs = side.module.FS;
  const path = `${kDriveFolder}/${name}`;
  fs.writeFile(path, bytes);
  const stat = fs.stat(path);
  side.stamps.set(name, `${stat.mtime.getTime()}/${stat.size}`);
}

function listDrive() {
  const list = $('files');
  for (const a of list.querySelectorAll('a')) URL.revokeObjectURL(a.href);
  list.replaceChildren();
  for (const name of [...drive.keys()].sort()) {
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([drive.get(name)], { type: 'application/octet-stream' }));
    link.download = name;
    link.textContent = name;
    const size = document.createElement('span');
    size.className = 'size';
    size.textContent = `${drive.get(name).length} bytes`;
    item.append(link, size);
    list.append(item);
  }
}

// Pictures from the user's computer onto the drive (and into the running
// program's, so that it can open them at once): PCX files as they are, any
// other picture the browser can decode turned into one as topcx makes it.
async function addFiles(files) {
  const added = [];
  clearNotes('drive');
  for (const file of files) {
    if (file.name.includes('/')) continue;
    let name = file.name, bytes;
    if (/\.pcx$/i.test(file.name)) {
      bytes = new Uint8Array(await file.arrayBuffer());
    } else {
      try {
        name = pcxNameFor(file.name);
        bytes = await convertPicture(file);
      } catch (e) {
        addNote('drive', `${file.name}: ${e.message}; not added.`);
        continue;
      }
      addNote('drive', `${file.name}: converted to ${name}, a 16-colour picture as topcx makes it.`);
    }
    drive.set(name, bytes);
    kept.put(name, bytes);
    if (run && run.module && run.exitCode === null) {
      putOnDrive(run, name, bytes);
    }
    added.push(name);
  }
  if (added.length) {
    listDrive();
    showStatus(`On the drive: ${added.join(', ')}.`);
  }
}

// The name a converted picture takes: its own, without the extension, cut to
// the eight characters of a DOS name the viewer's prompt opens (spaces and
// dots, which the prompt's name cannot hold, as "_").
const kDosNameLength = 8;
function pcxNameFor(fileName) {
  const stem = fileName.replace(/\.[^.]*$/, '').replace(/[\s.]/g, '_');
  const cut = [...stem].slice(0, kDosNameLength).join('');
  if (!cut) throw new Error('the name has nothing to keep');
  return `${cut}.pcx`;
}

// A decoded picture is refused beyond this many pixels: the page holds it
// whole, four bytes a pixel, twice over.
const kMostPixels = 40e6;
let converter = null;

// The picture's pixels as the browser decodes them, without colour
// management or premultiplied alpha (as the desktop's decoders give them),
// then topcx's conversion.
async function convertPicture(file) {
  let image;
  const options = { colorSpaceConversion: 'none', premultiplyAlpha: 'none' };
  try {
    image = await createImageBitmap(file, options);
  } catch {
    // SVG and the like decode through an image element.
    const url = URL.createObjectURL(file);
    try {
      const element = new Image();
      element.src = url;
      await element.decode();
      image = await createImageBitmap(element, options);
    } catch {
      throw new Error('no picture the browser can read');
    } finally {
      URL.revokeObjectURL(url);
    }
  }
  const { width, height } = image;
  if (!width || !height) throw new Error('the picture has no size');
  if (width * height > kMostPixels) throw new Error(`${width} x ${height} pixels is more than the page takes`);
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', { colorSpace: 'srgb' });
  context.drawImage(image, 0, 0);
  image.close();
  const pixels = context.getImageData(0, 0, width, height).data;
  if (!converter) converter = (await loadFactory('topcx'))({ locateFile: (path) => `bin/${path}` });
  const m = await converter;
  const at = m._malloc(pixels.length);
  if (!at) throw new Error('no memory for the picture');
  let size;
  try {
    m.HEAPU8.set(pixels, at);
    size = m._pcx16_topcx(at, width, height);
    m._free(at);
  } catch (e) {
    // The converter stopped (out of memory, say): the next picture gets a new one.
    converter = null;
    throw new Error(`the conversion stopped: ${e.message}`);
  }
  if (size <= 0) throw new Error(m.UTF8ToString(m._pcx16_topcx_reason()));
  const from = m._pcx16_topcx_bytes();
  return m.HEAPU8.slice(from, from + size);
}

const factories = {};
function loadFactory(program) {
  if (!factories[program]) {
    factories[program] = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = `bin/${program}.js`;
      script.onload = () => {
        const name = 'create' + program[0].toUpperCase() + program.slice(1);
        resolve(window[name]);
      };
      script.onerror = () => reject(new Error(`bin/${program}.js could not be loaded`));
      document.head.append(script);
    });
  }
  return factories[program];
}

async function start(program) {
  if (audio === null) {
    try { audio = new Speaker(); } catch (e) { audio = undefined; }
  }
  if (audio) audio.resume();
  // A program still running ends as after Ctrl-Break, off screen: what it
  // wrote (a recording it was making too) still reaches the drive.
  if (run && run.exitCode === null) run.push({ kind: kBreak });
  const side = new HostSide(program);
  run = side;
  lastProgram = program;
  window.pcx16 = side;  // the browser tests look at the run here
  for (const b of document.querySelectorAll('#programs button')) {
    b.classList.toggle('active', b.dataset.program === program);
  }
  $('again').hidden = true;
  $('report').hidden = true;
  for (const id of ['break', 'snapshot', 'record']) $(id).disabled = false;
  clearNotes('run');
  showStatus(`${program} is running.`);
  $('screen').focus();
  let factory;
  try {
    factory = await loadFactory(program);
  } catch (e) {
    showStatus(e.message);
    return;
  }
  const module = {
    web: side,
    locateFile: (path) => `bin/${path}`,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    preRun: [() => {
      fillDrive(side);
      // As PCX16_QUIET=1 does on the desktop: no notes on missing or refused
      // pictures, nor on lines cut short.
      if (!$('notes-on').checked) module.ENV.PCX16_QUIET = '1';
    }],
    onAbort: (what) => {
      side.exitCode = -1;
      showStatus(`${program} stopped: ${what}`);
    },
  };
  side.module = module;
  factory(module);
}

// Keys as on the desktop: text (accented letters included) goes to the
// program as characters, other keys by name (the program's host takes its own
// keys from them); full screen and the browser's paste stay here.
function onKey(e) {
  if (!run || run.exitCode !== null || e.target.tagName === 'INPUT') return;
  if (e.key === 'Enter' && e.altKey) {
    e.preventDefault();
    toggleFullScreen();
    return;
  }
  if (audio) audio.resume();
  const ctrl = e.ctrlKey, alt = e.altKey;
  if (e.key === 'Insert' && e.shiftKey && !ctrl && !alt) return;  // the browser pastes (onPaste)
  let event = null;
  if (ctrl && (e.code === 'Pause' || e.key === 'Pause' || e.key === 'Cancel' ||
               e.code === 'ScrollLock')) {
    event = { kind: kBreak };
  } else if ([...e.key].length === 1 && !(ctrl && !alt) && !e.metaKey) {
    event = { kind: kText, value: e.key.codePointAt(0) };
  } else if (e.key !== 'Dead' && e.key !== 'Unidentified') {
    const mods = (ctrl ? kCtrl : 0) | (alt ? kAlt : 0) | (e.shiftKey ? kShift : 0) |
                 (e.repeat ? kRepeat : 0);
    event = { kind: kKey, name: e.key, value: mods };
  }
  if (['Control', 'Shift', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock'].includes(e.key)) {
    return;
  }
  e.preventDefault();
  if (event) run.push(event);
}

// Pasted text is typed into the program, as the window's Shift+Insert does;
// the host feeds it as the keyboard buffer makes room.
function onPaste(e) {
  if (!run || run.exitCode !== null || e.target.tagName === 'INPUT') return;
  e.preventDefault();
  const text = e.clipboardData.getData('text/plain').replace(/\r\n?/g, '\n');
  for (const ch of text) run.events.push({ kind: kPasted, value: ch.codePointAt(0) });
  if (run.waker) run.waker();
}

// The screen at the largest whole scale that fits, 4:3.
function fit() {
  const screen = $('screen');
  const full = document.fullscreenElement === screen;
  const width = full ? window.innerWidth : Math.max(kLogicalWidth, window.innerWidth - 300);
  const height = full ? window.innerHeight : window.innerHeight - 120;
  const scale = Math.max(1, Math.floor(Math.min(width / kLogicalWidth, height / kLogicalHeight)));
  const canvas = $('canvas');
  canvas.style.width = `${kLogicalWidth * scale}px`;
  canvas.style.height = `${kLogicalHeight * scale}px`;
  if (!full) {
    screen.style.width = canvas.style.width;
    screen.style.height = canvas.style.height;
  } else {
    screen.style.width = screen.style.height = '';
  }
}

// In the graphics modes the pixel under the mouse, in the mode's own
// coordinates (the corners the converter asks for, for one).
function pointAt(e) {
  const canvas = $('canvas');
  const graphics = canvas.height !== 400;  // the text mode is 640 x 400
  const box = canvas.getBoundingClientRect();
  const x = Math.floor((e.clientX - box.left) * canvas.width / box.width);
  const y = Math.floor((e.clientY - box.top) * canvas.height / box.height);
  const inside = x >= 0 && y >= 0 && x < canvas.width && y < canvas.height;
  $('pointer').textContent = run && graphics && inside ? `(${x}, ${y})` : '';
}

function toggleFullScreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else {
    $('screen').requestFullscreen().catch((e) => showStatus(`No full screen: ${e.message}`));
  }
}

// The files the drive was given or the programs wrote, kept in the browser
// (IndexedDB) across reloads of the page. Where the browser keeps nothing
// (a private window), the drive lasts as long as the page.
class KeptFiles {
  constructor() {
    this.db = new Promise((resolve) => {
      let request;
      try {
        request = indexedDB.open('pcx16', 1);
      } catch (e) {
        resolve(null);
        return;
      }
      request.onupgradeneeded = () => request.result.createObjectStore('drive');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve(null);
      request.onblocked = () => resolve(null);
    });
  }

  async transaction(mode, work) {
    const db = await this.db;
    if (!db) return undefined;
    return new Promise((resolve, reject) => {
      const t = db.transaction('drive', mode);
      const result = work(t.objectStore('drive'));
      t.oncomplete = () => resolve(result && result.result);
      t.onerror = t.onabort = () => reject(t.error);
    });
  }

  put(name, bytes) {
    this.transaction('readwrite', (store) => store.put(bytes, name)).catch((e) => {
      addNote('drive', `${name} stays on the drive only until the page is left: the browser did not keep it (${e && e.message}).`);
    });
  }

  // name -> bytes, of all the files kept.
  async all() {
    const files = new Map();
    await this.transaction('readonly', (store) => {
      const request = store.openCursor();
      request.onsuccess = () => {
        const cursor = request.result;
        if (!cursor) return;
        if (typeof cursor.key === 'string' && cursor.value instanceof Uint8Array) {
          files.set(cursor.key, cursor.value);
        }
        cursor.continue();
      };
      return null;
    });
    return files;
  }

  clear() { return this.transaction('readwrite', (store) => store.clear()); }
}
const kept = new KeptFiles();

// The project's pictures, then what the browser kept from earlier visits.
async function loadDrive() {
  const names = await (await fetch('drive.json')).json();
  await Promise.all(names.map(async (name) => {
    const response = await fetch(`drive/${name}`);
    if (!response.ok) throw new Error(`drive/${name}: ${response.status}`);
    drive.set(name, new Uint8Array(await response.arrayBuffer()));
  }));
  bundled = new Map(drive);
  try {
    for (const [name, bytes] of await kept.all()) drive.set(name, bytes);
  } catch (e) {
    addNote('drive', `The files of earlier visits could not be read: ${e && e.message}.`);
  }
  listDrive();
}
let bundled = new Map();

// The drive as the page first gives it: the project's pictures alone. A
// running program keeps its own copy until it ends.
async function clearDrive() {
  try {
    await kept.clear();
  } catch (e) {
    showStatus(`The drive could not be cleared: ${e && e.message}.`);
    return;
  }
  drive.clear();
  for (const [name, bytes] of bundled) drive.set(name, bytes);
  listDrive();
  clearNotes('drive');
  showStatus('The drive holds the project\'s pictures alone again.');
}

function setUp() {
  $('notes-on').checked = params.get('quiet') !== '1';
  for (const b of document.querySelectorAll('#programs button')) {
    b.addEventListener('click', () => start(b.dataset.program));
  }
  $('again').addEventListener('click', () => start(lastProgram));
  $('clear-drive').addEventListener('click', clearDrive);
  $('break').addEventListener('click', () => run && run.push({ kind: kBreak }));
  $('snapshot').addEventListener('click', () => run && run.push({ kind: kSnapshot }));
  $('record').addEventListener('click', () => run && run.push({ kind: kRecord }));
  $('fullscreen').addEventListener('click', toggleFullScreen);
  $('upload').addEventListener('change', (e) => {
    addFiles([...e.target.files]);
    e.target.value = '';
  });
  document.addEventListener('keydown', onKey);
  document.addEventListener('paste', onPaste);
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dropping');
    addFiles([...e.dataTransfer.files]);
  });
  $('canvas').addEventListener('mousemove', pointAt);
  $('canvas').addEventListener('mouseleave', () => { $('pointer').textContent = ''; });
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  fit();
  loadDrive().then(() => {
    window.driveReady = true;
    const wanted = params.get('run');
    if (kPrograms.includes(wanted)) start(wanted);
  }, (e) => showStatus(`The drive could not be loaded: ${e.message}`));
}

setUp();
