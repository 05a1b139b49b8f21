// Runs a browser test under a Node that has the built-in WebSocket the DevTools
// driver needs: on by default from Node 22, behind --experimental-websocket in
// 20.10 to 21. An older Node (Debian 12's own is 18) has none: the test is then
// skipped (exit 77) with the reason, not failed.
//   node with_websocket.mjs SCRIPT [ARGS...]
import { spawnSync } from 'node:child_process';

const [script, ...args] = process.argv.slice(2);
const [major, minor] = process.versions.node.split('.').map(Number);
let flags;
if (typeof WebSocket !== 'undefined') flags = [];
else if (major > 20 || (major === 20 && minor >= 10)) flags = ['--experimental-websocket'];
else {
  console.log(`SKIPPED: Node ${process.version} has no built-in WebSocket (Node 20.10 or later has it); ` +
              'the browser tests need it to drive chromium');
  process.exit(77);
}
const run = spawnSync(process.execPath, [...flags, script, ...args], { stdio: 'inherit' });
process.exit(run.status ?? 1);
