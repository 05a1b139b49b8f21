// The browser build's figures: node --experimental-websocket browser_bench.mjs DIST
//  - download: what a player's browser fetches for the first ride, gzip -9 compressed;
//  - load: page asked for -> first frame of the consent popup (a first start), and, the
//    answer stored, page asked for -> first frame of the menu (every later start);
//  - frame: ms a frame riding TestTrack at 1280x720 with GAS held by touch, quality 0
//    and 2, over the frames between the 120th and the 600th (or 40 s), as the desktop's
//    ride bench (bench/game/ride_bench.sh) measures it. Headless chromium, SwiftShader.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { setTimeout as sleep } from 'node:timers/promises';

import { Browser } from '../../scripts/web/chromium.mjs';
import { startServer } from '../../scripts/web/serve.mjs';

const dist = process.argv[2];
if (!dist) {
  console.error('usage: browser_bench.mjs DIST');
  process.exit(2);
}

let total = 0;
// The files of the first ride; web/ holds the game's own pages (the privacy policy), opened only on demand.
for (const f of readdirSync(dist, { withFileTypes: true }).filter((e) => e.isFile()).map((e) => e.name).sort()) {
  const raw = readFileSync(join(dist, f));
  const gz = gzipSync(raw, { level: 9 }).length;
  total += gz;
  console.log(`download ${f}: ${(raw.length / 1e6).toFixed(2)} MB, gzip ${(gz / 1e6).toFixed(2)} MB`);
}
console.log(`download total gzip: ${(total / 1e6).toFixed(2)} MB`);

const server = await startServer(dist);
const base = `http://127.0.0.1:${server.address().port}/`;
const state = (b) => b.eval(`JSON.parse(Module.ccall("moto_query", "string", ["string"], ["state"]))`);
const up = `typeof Module !== "undefined" && Module.calledRun === true`;

let b = await Browser.launch();
try {
  await b.viewport(1280, 720, 1, true);
  let t = Date.now();
  await b.goto(base);
  await b.waitFor(`${up} && JSON.parse(Module.ccall("moto_query", "string", ["string"], ["rect UI/ConsentPopup/Accept"])).shown`, 120000, 'the consent popup');
  console.log(`load first start -> consent popup: ${((Date.now() - t) / 1000).toFixed(2)} s`);
  const r = JSON.parse(await b.eval(`Module.ccall("moto_query", "string", ["string"], ["rect UI/ConsentPopup/Accept"])`));
  await b.tap(r.x + r.width / 2, r.y + r.height / 2);
  await b.waitFor(`${up} && JSON.parse(Module.ccall("moto_query", "string", ["string"], ["state"])).scene === "Menu"`, 120000, 'the menu');
  await sleep(1500);  // the answer is written out to IndexedDB
  t = Date.now();
  await b.goto(base);
  await b.waitFor(`${up} && (s => s.scene === "Menu" && s.frames >= 1)(JSON.parse(Module.ccall("moto_query", "string", ["string"], ["state"])))`, 120000, 'the menu');
  console.log(`load later start -> first menu frame: ${((Date.now() - t) / 1000).toFixed(2)} s`);

  for (const quality of [0, 2]) {
    await b.goto(`${base}?scene=TestTrack&quality=${quality}`);
    await b.waitFor(`${up} && JSON.parse(Module.ccall("moto_query", "string", ["string"], ["rect HUD/Forward"])).shown`, 120000, 'the GAS button');
    const gas = JSON.parse(await b.eval(`Module.ccall("moto_query", "string", ["string"], ["rect HUD/Forward"])`));
    await b.touch('touchStart', [{ x: gas.x + gas.width / 2, y: gas.y + gas.height / 2, id: 1 }]);
    await b.waitFor(`JSON.parse(Module.ccall("moto_query", "string", ["string"], ["state"])).frames >= 120`, 120000, '120 frames');
    const s0 = await state(b), t0 = performance.now();
    let s1 = s0;
    while (s1.frames < 600 && performance.now() - t0 < 40000) {
      await sleep(500);
      s1 = await state(b);
    }
    const t1 = performance.now();
    await b.touch('touchEnd', []);
    console.log(`frame TestTrack 1280x720 quality ${quality}: ${((t1 - t0) / (s1.frames - s0.frames)).toFixed(1)} ms over ${s1.frames - s0.frames} frames`);
  }
} finally {
  await b.close();
  server.close();
}
