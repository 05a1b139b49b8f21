// Online play from the browser, against the real services:
//   node with_websocket.mjs online_in_browser.mjs DIST MOTO_SERVICES MOTOGAME [SHOTS_DIR]
// Serves DIST on a free loopback port; starts moto-services (--dev: SQLite in a
// temp folder, a coturn child, the build's house ads) on another, allowing the
// page's origin and nothing else; the desktop game hosts a room there, headless.
// Then in headless chromium the page, told the services' address by its site
// settings, signs in through the page's fetch, shows the services' house banner
// over the menu and, on the ONLINE panel, the desktop's room in the lobby list;
// the consent popup's privacy policy, a page the game ships, opens in a new tab.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { Browser } from '../../scripts/web/chromium.mjs';
import { decodePng, regionStats } from '../../scripts/web/png.mjs';
import { startServer } from '../../scripts/web/serve.mjs';

const [dist, servicesBin, gameBin, shotsDir = ''] = process.argv.slice(2);
if (!dist || !servicesBin || !gameBin) {
  console.error('usage: online_in_browser.mjs DIST MOTO_SERVICES MOTOGAME [SHOTS_DIR]');
  process.exit(2);
}
const slow = 180000;
const room = 'Desktop27';

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

// Resolves with the first match of `pattern` in what `child` prints.
function printed(child, pattern, timeoutMs, what) {
  return new Promise((ok, fail) => {
    let seen = '';
    const timer = setTimeout(() => fail(new Error(`timed out waiting for ${what}:\n${seen.slice(-2000)}`)), timeoutMs);
    const look = (d) => {
      seen += d;
      const m = seen.match(pattern);
      if (m) {
        clearTimeout(timer);
        ok(m);
      }
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    child.once('exit', (code) => fail(new Error(`${what}: the program ended (${code}):\n${seen.slice(-2000)}`)));
  });
}

// The lobby names any signed-in client is shown now.
async function lobbyNames(services) {
  const signIn = await (await fetch(`${services}/v1/auth/anonymous`, { method: 'POST', body: '{}' })).json();
  const q = await fetch(`${services}/v1/lobbies/query`, {
    method: 'POST', headers: { Authorization: `Bearer ${signIn.accessToken}` }, body: JSON.stringify({ count: 10 }),
  });
  return (await q.json()).results.map((l) => l.name);
}

const tmp = mkdtempSync(join(tmpdir(), 'moto-web-online-'));
const site = {};
const server = await startServer(dist, 0, site);
const origin = `http://127.0.0.1:${server.address().port}`;
const children = [];
let browser;
try {
  const services = spawn(servicesBin, ['--dev', '--listen', '127.0.0.1:0', '--data', join(tmp, 'services'), '--allow-origin', origin],
                         { stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(services);
  const [, servicesUrl] = await printed(services, /listening on (http:\/\/[0-9.:]+)/, 60000, 'moto-services to listen');
  site.services = servicesUrl;

  // The desktop game hosts a room through the services and the relay.
  const host = spawn(gameBin, ['--headless', '--realtime', '--services', servicesUrl, '--profile', join(tmp, 'host'),
                               '--pref', 'npa=0', '--pref', 'Mode=0', '--pref', `LobbyName=${room}`, '--scene', 'JogoCena'],
                     { stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(host);
  host.stdout.resume();
  host.stderr.resume();
  const end = Date.now() + 120000;
  let names = [];
  while (Date.now() < end && !names.includes(room)) {
    await sleep(500);
    names = await lobbyNames(servicesUrl).catch(() => []);
  }
  check(names.includes(room), `the desktop game's room is in the lobby list the services give (${names.join(', ')})`);

  browser = await Browser.launch({ width: 1280, height: 720 });
  await browser.viewport(1280, 720, 1, true);
  const query = async (q) => JSON.parse(await browser.eval(`Module.ccall("moto_query", "string", ["string"], [${JSON.stringify(q)}])`));
  const gameUp = `typeof Module !== "undefined" && Module.calledRun === true`;
  const ask = (q) => `JSON.parse(Module.ccall("moto_query", "string", ["string"], [${JSON.stringify(q)}]))`;
  const shown = (path) => `${gameUp} && ${ask(`rect ${path}`)}.shown === true`;
  const shot = async (name) => {
    const png = await browser.screenshot();
    if (shotsDir) {
      mkdirSync(shotsDir, { recursive: true });
      writeFileSync(join(shotsDir, `online-${name}.png`), png);
    }
    return decodePng(png);
  };
  const drawnAt = async (img, path, what) => {
    const r = await query(`rect ${path}`);
    const st = regionStats(img, r.x, r.y, r.width, r.height);
    check(r.shown && st.spread > 8, `${what} (${path}) is on the screen`);
  };
  const press = async (path) => {
    const r = await query(`rect ${path}`);
    await browser.tap(r.x + r.width / 2, r.y + r.height / 2);
  };

  await browser.goto(`${origin}/`);
  await browser.waitFor(shown('UI/ConsentPopup/Accept'), slow, 'the consent popup');

  // The game's own privacy policy ("content:web/privacy.html"): a new tab on the
  // page's site (dist/web/), with no handle on the game's tab.
  await press('UI/ConsentPopup/PrivacyPolicy');
  const policy = `${origin}/web/privacy.html`;
  let tab;
  for (let i = 0; i < 100 && !tab; i++) {
    await sleep(200);
    tab = (await browser.send('Target.getTargets')).targetInfos.find((t) => t.type === 'page' && t.url === policy);
  }
  check(!!tab, `the privacy policy opened in a new tab at ${policy}`);
  if (tab && 'canAccessOpener' in tab) check(!tab.canAccessOpener, 'the policy\'s tab cannot reach the game (noopener)');
  const page = await fetch(policy);
  check(page.ok && /privacy/i.test(await page.text()), 'the policy is served beside the page');
  if (tab) await browser.send('Target.closeTarget', { targetId: tab.targetId });

  await press('UI/ConsentPopup/Accept');
  await browser.waitFor(`${gameUp} && ${ask('state')}.scene === "Menu"`, slow, 'the menu');

  // The services' ad server, over the page's fetch: a house banner over the menu.
  await browser.waitFor(shown('AdSdk/Banner'), slow, 'the banner from the services');
  await sleep(1000);
  await drawnAt(await shot('menu'), 'AdSdk/Banner', 'the house banner');

  // Signed in from the page, the ONLINE panel lists the desktop's room.
  await press('UI/Side/Online');
  await browser.waitFor(shown('UI/OnlinePanel/Refresh'), slow, 'the ONLINE panel');
  const entry = 'UI/OnlinePanel/List/Rooms/ServerPanel';
  const listed = `${gameUp} && ${ask(`text ${entry}/Name`)}.text === ${JSON.stringify(room)}`;
  for (let i = 0; i < 30 && !(await browser.eval(listed)); i++) {
    await press('UI/OnlinePanel/Refresh');
    await sleep(2000);
  }
  await browser.waitFor(listed, 10000, `the room ${room} in the lobby list`);
  await sleep(1000);
  const img = await shot('lobbies');
  await drawnAt(img, entry, `the entry of the room ${room}`);
  check((await query(`text ${entry}/Count`)).text === '1/5', 'the entry counts its players (1/5)');
  check((await query('text UI/OnlinePanel/Status')).text === '', 'the panel says nothing is missing');
  const errors = browser.console.filter((l) => l.startsWith('error') || l.startsWith('exception'));
  check(errors.length === 0, `no errors in the page's console${errors.length ? ':\n  ' + errors.join('\n  ') : ''}`);
} catch (e) {
  console.log(`FAIL ${e.message}`);
  if (browser) console.log(browser.console.slice(-30).join('\n'));
  failures++;
} finally {
  if (browser) await browser.close();
  server.close();
  for (const c of children.reverse()) {
    if (c.exitCode !== null) continue;
    c.kill('SIGTERM');
    await Promise.race([new Promise((ok) => c.once('exit', ok)), sleep(10000)]);
    if (c.exitCode === null) c.kill('SIGKILL');
  }
  rmSync(tmp, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);
