// Drives Debian's headless chromium through the DevTools protocol, with Node's own
// WebSocket (node --experimental-websocket) and nothing from npm. Software WebGL 2
// (SwiftShader through ANGLE), and the background traffic a browser makes on its
// own switched off: the browser talks to the loopback page and nothing else.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const chromiumFlags = [
  '--headless=new', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
  '--disable-quic', '--no-default-browser-check', '--disable-default-apps', '--disable-extensions',
  '--metrics-recording-only', '--disable-breakpad', '--password-store=basic', '--mute-audio',
  // Pages in the background keep their frame rate: the test's page is the only one.
  '--disable-background-timer-throttling', '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows',
];

export class Browser {
  static async launch({ width = 1280, height = 720 } = {}) {
    const profile = mkdtempSync(join(tmpdir(), 'motogame-chromium-'));
    const args = [...chromiumFlags, `--user-data-dir=${profile}`, '--remote-debugging-port=0',
      `--window-size=${width},${height}`, 'about:blank'];
    // Chromium's sandbox needs an unprivileged user; as root it refuses to start without this.
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
    const proc = spawn(process.env.CHROMIUM || 'chromium', args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    proc.stderr.on('data', (d) => { stderr = (stderr + d).slice(-4000); });
    const portFile = join(profile, 'DevToolsActivePort');
    for (let i = 0; i < 300 && !existsSync(portFile); i++) {
      if (proc.exitCode !== null) throw new Error(`chromium exited: ${stderr}`);
      await sleep(100);
    }
    if (!existsSync(portFile)) throw new Error(`chromium did not start: ${stderr}`);
    const [port] = readFileSync(portFile, 'utf8').split('\n');
    const targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
    const page = targets.find((t) => t.type === 'page');
    const b = new Browser(proc, profile);
    await b.connect(page.webSocketDebuggerUrl);
    return b;
  }

  constructor(proc, profile) {
    this.proc = proc;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.console = [];
    this.listeners = [];
  }

  connect(url) {
    return new Promise((ok, fail) => {
      this.ws = new WebSocket(url);
      this.ws.onopen = async () => {
        await this.send('Runtime.enable');
        await this.send('Page.enable');
        ok();
      };
      this.ws.onerror = (e) => fail(new Error(`DevTools connection failed: ${e.message || e}`));
      this.ws.onmessage = (m) => {
        const msg = JSON.parse(m.data);
        if (msg.id && this.pending.has(msg.id)) {
          const { resolve, reject } = this.pending.get(msg.id);
          this.pending.delete(msg.id);
          if (msg.error) reject(new Error(`${msg.error.message}`));
          else resolve(msg.result);
          return;
        }
        if (msg.method === 'Runtime.consoleAPICalled') {
          const text = msg.params.args.map((a) => a.value ?? a.description ?? '').join(' ');
          this.console.push(`${msg.params.type}: ${text}`);
        } else if (msg.method === 'Runtime.exceptionThrown') {
          const d = msg.params.exceptionDetails;
          this.console.push(`exception: ${d.exception?.description || d.text}`);
        }
        for (const l of this.listeners) l(msg);
      };
    });
  }

  send(method, params = {}) {
    const id = this.nextId++;
    this.ws.send(JSON.stringify({ id, method, params }));
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }

  // A phone held sideways is 2400x1080 at device scale 3 (800x360 CSS pixels).
  async viewport(width, height, scale = 1, mobile = false) {
    await this.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: scale, mobile });
    await this.send('Emulation.setTouchEmulationEnabled', { enabled: mobile, maxTouchPoints: 5 });
  }

  async goto(url) {
    const loaded = new Promise((ok) => {
      const l = (m) => { if (m.method === 'Page.loadEventFired') { this.listeners = this.listeners.filter((x) => x !== l); ok(); } };
      this.listeners.push(l);
    });
    await this.send('Page.navigate', { url });
    await loaded;
  }

  async eval(expression) {
    const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails) throw new Error(`in the page: ${r.exceptionDetails.exception?.description || r.exceptionDetails.text}`);
    return r.result.value;
  }

  async waitFor(expression, timeoutMs, what) {
    const end = Date.now() + timeoutMs;
    for (;;) {
      const v = await this.eval(expression).catch(() => undefined);
      if (v) return v;
      if (Date.now() > end) throw new Error(`timed out after ${timeoutMs / 1000} s waiting for ${what || expression}\n` + this.console.slice(-20).join('\n'));
      await sleep(100);
    }
  }

  async screenshot() {
    const r = await this.send('Page.captureScreenshot', { format: 'png' });
    return Buffer.from(r.data, 'base64');
  }

  // Touches in CSS pixels: [{x, y, id}].
  touch(type, points) {
    return this.send('Input.dispatchTouchEvent', { type, touchPoints: points.map((p) => ({ x: p.x, y: p.y, id: p.id ?? 0, radiusX: 4, radiusY: 4, force: 1 })) });
  }

  async click(x, y) {
    await this.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y });
    await this.send('Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button: 'left', clickCount: 1 });
    await sleep(80);
    await this.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button: 'left', clickCount: 1 });
  }

  async tap(x, y) {
    await this.touch('touchStart', [{ x, y }]);
    await sleep(120);
    await this.touch('touchEnd', []);
  }

  async key(type, key, code, keyCode) {
    await this.send('Input.dispatchKeyEvent', { type, key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode });
  }

  async close() {
    try { this.ws.close(); } catch {}
    const exited = new Promise((ok) => (this.proc.exitCode !== null ? ok() : this.proc.once('exit', ok)));
    this.proc.kill('SIGTERM');
    await Promise.race([exited, sleep(5000)]);
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      this.proc.kill('SIGKILL');
      await Promise.race([exited, sleep(5000)]);
    }
    // The browser's helpers may still be writing the profile for a moment.
    try {
      rmSync(this.profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    } catch (e) {
      console.log(`warning: the browser profile ${this.profile} was not removed: ${e.message}`);
    }
  }
}
