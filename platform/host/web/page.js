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
const kVolume = 0.15;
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
// at the times the program sets, on the audio clock.
class Speaker {
  constructor() {
    const Context = window.AudioContext || window.webkitAudioContext;
    this.context = new Context();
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

  resume() { if (this.context.state !== 'running') this.context.resume(); }

  // hz from at (seconds of performance.now()); 0 for silence.
  tone(hz, at) {
    const now = this.context.currentTime;
    // The two clocks are matched at the first tone, and again when a tone
    // would start in the audio clock's past.
    if (this.offset === null || (this.silent && at + this.offset < now)) {
      this.offset = now + kAudioLeadSeconds - performance.now() / 1000;
    }
    const when = at + this.offset;
    const audible = hz > 0 && hz * 2 < this.context.sampleRate;
    if (audible) this.oscillator.frequency.setValueAtTime(hz, when);
    this.gain.gain.setValueAtTime(audible ? kVolume : 0, when);
    this.silent = hz === 0;
    if (window.toneLog) window.toneLog.push({ hz, at: when });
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

  // The program waits: it goes on after ms, or at once when an event comes.
  wait(ms, wakeUp) {
    const go = () => {
      clearTimeout(this.timer);
      this.waker = null;
      wakeUp();
    };
    this.waker = go;
    this.timer = setTimeout(go, ms);
    const now = performance.now();
    if (now - this.lastScan >= kDriveScanMs) {
      this.lastScan = now;
      syncDrive(this);
    }
  }

  push(event) {
    this.events.push(event);
    if (this.waker) this.waker();
  }

  nextEvent() { return this.events.shift(); }

  present(pixels, width, height, timeOfDay) {
    if (this !== run) return;  // a run being replaced ends off screen
    const canvas = $('canvas');
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      $('pointer').textContent = '';  // until the mouse moves in the new mode
    }
    const clamped = new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length);
    this.context.putImageData(new ImageData(clamped, width, height), 0, 0);
    this.frames++;
    this.frameTimeOfDay = timeOfDay;
    if (this.firstFrameMs === null) {
      this.firstFrameMs = performance.now();
      this.firstFrameTimeOfDay = timeOfDay;
    }
  }

  tone(hz, at) { if (audio && (this === run || hz === 0)) audio.tone(hz, at); }

  note(text) {
    syncDrive(this);
    showStatus(`${this.program}: ${text}`);
  }

  ended(code, report) {
    this.exitCode = code;
    syncDrive(this);
    showEnd(this, code, report);
  }
}

function showStatus(text) { $('status').textContent = text; }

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

// PCX pictures from the user's computer onto the drive (and into the running
// program's, so that it can open them at once).
async function addFiles(files) {
  const added = [];
  for (const file of files) {
    if (!/\.pcx$/i.test(file.name) || file.name.includes('/')) {
      showStatus(`${file.name} is not a PCX picture name (name.pcx): not added.`);
      continue;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    drive.set(file.name, bytes);
    if (run && run.module && run.exitCode === null) {
      putOnDrive(run, file.name, bytes);
    }
    added.push(file.name);
  }
  if (added.length) {
    listDrive();
    showStatus(`On the drive: ${added.join(', ')}.`);
  }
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

async function loadDrive() {
  const names = await (await fetch('drive.json')).json();
  await Promise.all(names.map(async (name) => {
    const response = await fetch(`drive/${name}`);
    if (!response.ok) throw new Error(`drive/${name}: ${response.status}`);
    drive.set(name, new Uint8Array(await response.arrayBuffer()));
  }));
  listDrive();
}

function setUp() {
  for (const b of document.querySelectorAll('#programs button')) {
    b.addEventListener('click', () => start(b.dataset.program));
  }
  $('again').addEventListener('click', () => start(lastProgram));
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
