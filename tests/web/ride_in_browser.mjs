// The browser build as a player meets it, in headless chromium:
//   node with_websocket.mjs ride_in_browser.mjs DIST phone|wide [SHOTS_DIR]
// Serves DIST on a free loopback port; first start (the consent popup), ACCEPT by
// touch, the menu, RIDE into the city, the GAS button held by one finger while
// another steers with the floating joystick; a screenshot of each step is checked
// for what must be on it. "phone" is 2400x1080 at device scale 3 and then reloads
// the page: the consent answer must have been kept (IndexedDB), so no popup again;
// "wide" is 1280x720 at scale 1. Both are touch screens.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { Browser } from '../../scripts/web/chromium.mjs';
import { decodePng, regionStats } from '../../scripts/web/png.mjs';
import { startServer } from '../../scripts/web/serve.mjs';

const [dist, kind = 'phone', shotsDir = ''] = process.argv.slice(2);
if (!dist || !['phone', 'wide'].includes(kind)) {
  console.error('usage: ride_in_browser.mjs DIST phone|wide [SHOTS_DIR]');
  process.exit(2);
}
const phone = kind === 'phone';
// SwiftShader draws on the CPU, and other tests share it: generous waits, each named.
const slow = 180000;

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

const server = await startServer(dist);
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await Browser.launch(phone ? { width: 800, height: 360 } : { width: 1280, height: 720 });
const query = async (q) => JSON.parse(await browser.eval(`Module.ccall("moto_query", "string", ["string"], [${JSON.stringify(q)}])`));
const gameUp = `typeof Module !== "undefined" && Module.calledRun === true`;
const stateIs = (scene, minFrames = 1) =>
  `${gameUp} && (s => s.scene === ${JSON.stringify(scene)} && s.frames >= ${minFrames})(JSON.parse(Module.ccall("moto_query", "string", ["string"], ["state"])))`;
const shown = (path) => `${gameUp} && JSON.parse(Module.ccall("moto_query", "string", ["string"], ["rect ${path}"])).shown === true`;

async function shot(name) {
  const png = await browser.screenshot();
  if (shotsDir) writeFileSync(join(shotsDir, `${kind}-${name}.png`), png);
  return decodePng(png);
}
// A widget is drawn when its rectangle on the screenshot holds more than one flat colour.
async function drawnAt(img, path, what) {
  const r = await query(`rect ${path}`);
  const k = img.width / (phone ? 800 : 1280);
  const st = regionStats(img, r.x * k, r.y * k, r.width * k, r.height * k);
  check(r.shown && st.spread > 8, `${what} (${path}) is on the screen`);
  return st;
}
async function press(path) {
  const r = await query(`rect ${path}`);
  const x = r.x + r.width / 2, y = r.y + r.height / 2;
  await browser.tap(x, y);
}

try {
  if (shotsDir) mkdirSync(shotsDir, { recursive: true });
  await browser.viewport(phone ? 800 : 1280, phone ? 360 : 720, phone ? 3 : 1, true);
  const loadStart = Date.now();
  await browser.goto(url);

  // First start: the consent popup, time standing still behind it.
  await browser.waitFor(shown('UI/ConsentPopup/Accept'), slow, 'the consent popup');
  console.log(`first frame with the consent popup ${((Date.now() - loadStart) / 1000).toFixed(1)} s after the page was asked for`);
  const state = await query('state');
  check(state.width === (phone ? 2400 : 1280) && state.height === (phone ? 1080 : 720),
        `drawn at the device's pixels (${state.width}x${state.height}, ${state.dpiScale} per CSS pixel)`);
  let img = await shot('consent');
  const accept = await drawnAt(img, 'UI/ConsentPopup/Accept', 'the ACCEPT button');
  check(accept.b > accept.r + 40, 'ACCEPT is drawn in the accent blue');
  await press('UI/ConsentPopup/Accept');

  // The menu.
  await browser.waitFor(stateIs('Menu', 3), slow, 'the menu');
  await browser.waitFor(shown('UI/Carousel/Ride'), slow, 'the RIDE button');
  await sleep(1500);
  img = await shot('menu');
  await drawnAt(img, 'UI/Carousel/Ride', 'the RIDE button');
  await press('UI/Carousel/Ride');

  // Into the city.
  await browser.waitFor(stateIs('JogoCena', 3), slow, 'the ride in the city');
  await browser.waitFor(`${gameUp} && JSON.parse(Module.ccall("moto_query", "string", ["string"], ["tagged Player"])).found`, slow, "the player's bike");
  await browser.waitFor(shown('HUD/Forward'), slow, 'the GAS button');
  await sleep(2000);
  const start = await query('tagged Player');
  const gas = await query('rect HUD/Forward');
  const stick = await query('rect HUD/Joystick');
  const gx = gas.x + gas.width / 2, gy = gas.y + gas.height / 2;
  const sx = stick.x + stick.width * 0.3, sy = stick.y + stick.height * 0.6;
  // Throttle: one finger on GAS, held; a few seconds later a second finger steers
  // right with the joystick while the first stays down.
  await browser.touch('touchStart', [{ x: gx, y: gy, id: 1 }]);
  await sleep(6000);
  const straight = await query('tagged Player');
  await browser.touch('touchStart', [{ x: gx, y: gy, id: 1 }, { x: sx, y: sy, id: 2 }]);
  for (let i = 1; i <= 6; i++) {
    await sleep(100);
    await browser.touch('touchMove', [{ x: gx, y: gy, id: 1 }, { x: sx + i * 12, y: sy, id: 2 }]);
  }
  await sleep(4000);
  img = await shot('ride');
  const turned = await query('tagged Player');
  await browser.touch('touchEnd', []);
  // Game time runs slower than the wall clock when SwiftShader draws few frames a
  // second (a frame counts at most 0.1 s), so the whole ride is measured.
  const moved = Math.hypot(turned.x - start.x, turned.z - start.z);
  check(moved > 3, `the throttle moved the bike (${moved.toFixed(1)} m)`);
  let dyaw = Math.abs(turned.yaw - straight.yaw) % 360;
  dyaw = Math.min(dyaw, 360 - dyaw);
  check(dyaw > 5, `steering turned the bike (${dyaw.toFixed(0)} degrees)`);
  await drawnAt(img, 'HUD/Forward', 'the GAS button');
  await drawnAt(img, 'HUD/Pause', 'the pause button');
  // The chase camera keeps the bike in the middle of the lower half.
  const bike = regionStats(img, img.width * 0.4, img.height * 0.45, img.width * 0.2, img.height * 0.4);
  check(bike.coloured > 0.01, `the bike is drawn in the middle of the picture (${(bike.coloured * 100).toFixed(1)}% of it strongly coloured)`);

  if (phone) {
    // Kept across a reload: the consent answer lives in the profile, in IndexedDB.
    await browser.goto(url);
    await browser.waitFor(stateIs('Menu', 3), slow, 'the menu after a reload');
    check(!(await query('rect UI/ConsentPopup/Accept')).shown, 'no consent popup after a reload: the answer was kept');
    await shot('reloaded');
  }
  const errors = browser.console.filter((l) => l.startsWith('error') || l.startsWith('exception'));
  check(errors.length === 0, `no errors in the page's console${errors.length ? ':\n  ' + errors.join('\n  ') : ''}`);
} catch (e) {
  console.log(`FAIL ${e.message}`);
  console.log(browser.console.slice(-30).join('\n'));
  failures++;
} finally {
  await browser.close();
  server.close();
}
process.exit(failures ? 1 : 0);
