// End-to-end tests of `velumbrant dialog`: the plug-in's dialog served to a
// real browser (Debian's chromium, driven by Playwright) and used as a person
// would. Usage: node dialog.test.mjs VELUMBRANT_PROGRAM
import { spawn, spawnSync, execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { decodePng } from "./png.mjs";
import { writeFixtures, writeLargeFixtures, BLOCK } from "./fixtures.mjs";

const program = path.resolve(process.argv[2] || "");
if (!fs.existsSync(program)) {
  console.error("usage: node dialog.test.mjs PATH/TO/velumbrant");
  console.log("0 passed, 1 failed");
  process.exit(1);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), "velum-web-"));
const { image, depth } = writeFixtures(work);

// ---- helpers ----
const sanitizerReports = [];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function chromiumPath() {
  for (const name of ["chromium", "chromium-browser"]) {
    const r = spawnSync("sh", ["-c", 'command -v "$1"', "sh", name], { encoding: "utf8" });
    if (r.status === 0 && r.stdout.trim()) return r.stdout.trim();
  }
  throw new Error("no chromium on PATH");
}

// Starts `velumbrant dialog`; resolves once it printed its address.
function startDialog(name, extra = [], env = {}, files = { image, depth }) {
  const out = path.join(work, name + ".png");
  const settings = path.join(work, name + ".settings");
  const args = ["dialog", files.image, "--distance", files.depth, "--settings", settings, "-o", out, ...extra];
  const child = spawn(program, args, {
    env: { ...process.env, DISPLAY: "", WAYLAND_DISPLAY: "", ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stdout = "", stderr = "";
  const exited = new Promise((resolve) => child.on("close", (code, signal) => {
    // A sanitizer build says so on stderr when memory or behaviour went wrong.
    if (/Sanitizer|runtime error:/.test(stderr)) sanitizerReports.push(name + ":\n" + stderr);
    resolve({ code, signal });
  }));
  child.stderr.on("data", (d) => (stderr += d));
  const url = new Promise((resolve, reject) => {
    child.stdout.on("data", (d) => {
      stdout += d;
      const m = stdout.match(/^(http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)$/m);
      if (m) resolve(m[1]);
    });
    exited.then(() => reject(new Error("velumbrant exited early: " + stderr)));
    setTimeout(() => reject(new Error("no address printed: " + stderr)), 15000);
  });
  return { child, url, exited, out, stderr: () => stderr };
}

function httpGet(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, { headers }, (res) => {
      let body = "";
      res.on("data", (d) => (body += d));
      res.on("end", () => resolve({ status: res.statusCode, body }));
    });
    req.on("error", reject);
  });
}

async function withTimeout(p, ms, what) {
  let t;
  const timer = new Promise((_, reject) => (t = setTimeout(() => reject(new Error("timed out: " + what)), ms)));
  try { return await Promise.race([p, timer]); } finally { clearTimeout(t); }
}

function assert(cond, message) { if (!cond) throw new Error(message); }

// The state the page last applied, and helpers that wait for it.
const state = (page) => page.evaluate(() => window.velum.state);
async function waitState(page, pred, what, timeout = 10000) {
  const start = Date.now();
  if (process.env.VELUM_WEB_TRACE) console.log(`  ${new Date().toISOString().slice(17, 23)} waiting for ${what}`);
  for (;;) {
    const s = await state(page);
    const pending = await page.evaluate(() => window.velum.pending());
    if (s && pending === 0 && pred(s)) return s;
    if (Date.now() - start > timeout) throw new Error("timed out waiting for " + what);
    await sleep(30);
  }
}
const itemOf = (s, id, dialog = 0) => s.dialogs[dialog].items.find((i) => i.id === id);
// The dialog's item ids from the table the page was given: by the setting an
// item holds, by a button's label, by kind for the picture and the zoom label.
async function itemIds(page) {
  const id = {};
  for (const it of await page.evaluate(() => window.velum.items)) {
    if (it.setting) id[it.setting] = it.id;
    else if (it.kind === "PushButton") id[it.label] = it.id;
    else if (it.kind === "Picture" || it.kind === "ZoomLabel") id[it.kind] = it.id;
  }
  assert(id.OK && id.BokehAmount && id.Picture, "the page has no dialog item table: " + JSON.stringify(id));
  return id;
}
// Pixels of a dialog's picture element, as RGBA.
const picture = async (page, serial, id) => Buffer.from(await page.evaluate(([serial, id]) => {
  const c = document.querySelector(`.dlg[data-serial="${serial}"] canvas[data-item="${id}"]`);
  const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  let bin = "";
  for (let k = 0; k < data.length; k += 0x8000) bin += String.fromCharCode.apply(null, data.subarray(k, k + 0x8000));
  return btoa(bin);
}, [serial, id]), "base64");

// ---- the tests ----
const results = [];
// VELUM_WEB_ONLY=TEXT runs only the tests whose names hold TEXT.
const only = process.env.VELUM_WEB_ONLY || "";
async function test(name, fn) {
  if (!name.includes(only)) return;
  const t0 = Date.now();
  try {
    await fn();
    results.push(true);
    console.log(`ok - ${name} (${Date.now() - t0} ms)`);
  } catch (e) {
    results.push(false);
    console.log(`not ok - ${name}: ${e && e.stack ? e.stack : e}`);
  }
}

const launchArgs = ["--headless", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
                    "--no-first-run", "--disable-sync"];
if (process.getuid && process.getuid() === 0) launchArgs.push("--no-sandbox");
const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: launchArgs });

try {
  await test("requests without the run's token are refused", async () => {
    const run = startDialog("token");
    try {
      const url = await run.url;
      const base = url.replace(/\/\?token=.*$/, "");
      const token = url.replace(/^.*token=/, "");
      for (const p of ["/", "/state", "/canvas?d=1", "/?token=" + "0".repeat(32), "/state?token=" + token.slice(0, -1)]) {
        const r = await httpGet(base + p);
        assert(r.status === 403, `${p} answered ${r.status}`);
      }
      const wrongHost = await httpGet(base + "/?token=" + token, { Host: "evil.example:80" });
      assert(wrongHost.status === 403, "a foreign Host header answered " + wrongHost.status);
      const ok = await httpGet(url);
      assert(ok.status === 200 && ok.body.includes("Velumbrant"),
             "the page with the token answered " + ok.status);
    } finally {
      run.child.kill("SIGINT");
      const e = await withTimeout(run.exited, 10000, "exit after Ctrl+C");
      assert(e.code === 1, "Ctrl+C exit status " + e.code);
      assert(!fs.existsSync(run.out), "an output was written after Ctrl+C");
    }
  });

  await test("the dialog: items, Bokeh Amount, layer, Shift+Click focus, Preview, drag, zoom, About, Help, OK = render", async () => {
    const run = startDialog("main");
    const page = await browser.newPage();
    try {
      await page.goto(await run.url);
      const id = await itemIds(page);
      let s = await waitState(page, (s) => s.dialogs.length === 1, "the main dialog");
      const d = s.dialogs[0];
      const serial = d.serial;
      assert(d.title === "Velumbrant8.0" && d.width === 630 && d.height === 370, "dialog " + JSON.stringify(d).slice(0, 80));

      // Every item at its bounds, as an element of its kind.
      const kinds = { button: "BUTTON", check: "LABEL", static: "DIV", edit: "INPUT", popup: "SELECT", picture: "CANVAS" };
      for (const it of d.items) {
        const el = await page.$(`.dlg[data-serial="${serial}"] [data-item="${it.id}"]`);
        assert(el, "no element for item " + it.id);
        const info = await el.evaluate((e) => ({ tag: e.tagName, l: e.style.left, t: e.style.top, w: e.style.width, h: e.style.height, text: e.textContent, value: e.value }));
        const expected = it.kind === "picture" || it.draw ? "CANVAS" : kinds[it.kind];
        assert(info.tag === expected, `item ${it.id} (${it.kind}) is a ${info.tag}`);
        const [l, t, r, b] = it.bounds;
        assert(info.l === l + "px" && info.t === t + "px" && info.w === r - l + "px" && info.h === b - t + "px",
               `item ${it.id} at ${JSON.stringify(info)}`);
        if (it.kind === "edit") assert(info.value === it.shown, `field ${it.id} shows ${info.value}`);
        if (it.kind === "button") assert(info.text === it.text, `button ${it.id} says ${info.text}`);
      }
      assert(await page.inputValue(`[data-item="${id.BokehAmount}"]`) === "20.00", "Bokeh Amount does not open at 20.00");
      assert(await page.inputValue(`[data-item="${id.DistancePrecision}"]`) === "10", "Distance Precision does not open at 10");
      assert(await page.getAttribute(`[data-item="${id.OnFocusDistance}"]`, "title") === "0.00 to 255.00", "On-Focus limits");
      const layerOptions = await page.$$eval(`[data-item="${id.DistanceLayer}"] option`, (o) => o.map((x) => x.textContent));
      assert(layerOptions.join("|") === "none|Background|depth" || layerOptions.includes("depth"),
             "Distance Layer entries " + layerOptions.join("|"));
      const quality = await page.$$eval(`[data-item="${id.Quality}"] option`, (o) => o.map((x) => x.textContent));
      assert(quality.join("|") === "Auto(Speed)|Auto(Quality)|Low|Normal|High", "Quality entries " + quality.join("|"));
      assert((await page.textContent(`[data-item="${id.ZoomLabel}"]`)) === "100%", "zoom label");

      // Type a Bokeh Amount (leaving the field sends it).
      await page.fill(`[data-item="${id.BokehAmount}"]`, "12");
      await page.press(`[data-item="${id.BokehAmount}"]`, "Tab");
      s = await waitState(page, (s) => itemOf(s, id.BokehAmount).shown === "12.00", "Bokeh Amount 12.00");
      // A value beyond the limit is brought to it; text that is not a number is refused.
      await page.fill(`[data-item="${id.Hardness}"]`, "9");
      await page.press(`[data-item="${id.Hardness}"]`, "Tab");
      s = await waitState(page, (s) => itemOf(s, id.Hardness).shown === "2.00", "Hardness brought to 2.00");
      await page.fill(`[data-item="${id.Hardness}"]`, "abc");
      await page.press(`[data-item="${id.Hardness}"]`, "Tab");
      assert(await page.inputValue(`[data-item="${id.Hardness}"]`) === "2.00", "a refused text stays in the field");
      await page.fill(`[data-item="${id.Hardness}"]`, "1");
      await page.press(`[data-item="${id.Hardness}"]`, "Tab");
      s = await waitState(page, (s) => itemOf(s, id.Hardness).shown === "1.00", "Hardness back to 1.00");

      // Enter also sends a field's value; the field keeps the focus.
      await page.fill(`[data-item="${id.Brightness}"]`, "1.5");
      await page.press(`[data-item="${id.Brightness}"]`, "Enter");
      s = await waitState(page, (s) => itemOf(s, id.Brightness).shown === "1.50", "Brightness 1.50 on Enter");
      await page.fill(`[data-item="${id.Brightness}"]`, "1");
      await page.press(`[data-item="${id.Brightness}"]`, "Enter");
      s = await waitState(page, (s) => itemOf(s, id.Brightness).shown === "1.00", "Brightness back to 1.00");

      // Choose the distance layer.
      await page.selectOption(`[data-item="${id.DistanceLayer}"]`, { label: "depth" });
      s = await waitState(page, (s) => itemOf(s, id.DistanceLayer).shown === "depth", "layer depth chosen");

      // Show Distance Map switches the picture to the distance view and back.
      const colour = await picture(page, serial, id.Picture);
      await page.click(`[data-item="${id.ShowDistanceMap}"]`);
      s = await waitState(page, (s) => itemOf(s, id.ShowDistanceMap).checked, "Show Distance Map on");
      assert(await page.isChecked(`[data-item="${id.ShowDistanceMap}"] input`), "the check box does not show its tick");
      const distance = await picture(page, serial, id.Picture);
      const grey = (p, k) => p[k] === p[k + 1] && p[k + 1] === p[k + 2];
      // image pixel (30, 30) is at picture point (-60, 80): outside; use (150, 100) = image (240, 50)
      const k0 = (100 * 300 + 150) * 4;
      assert(grey(distance, k0) && distance[k0] === 220, "the distance view shows " + Array.from(distance.subarray(k0, k0 + 3)));
      assert(!grey(colour, k0), "the colour view is grey there");
      await page.click(`[data-item="${id.ShowDistanceMap}"] span`);
      s = await waitState(page, (s) => !itemOf(s, id.ShowDistanceMap).checked, "Show Distance Map off");

      // The view: the 480 x 200 area at 100% is centred on the 300 x 300 window:
      // offsets 90 and -50, so image pixel (x, y) is at picture point (x - 90, y + 50).
      const pic = await page.$(`.dlg[data-serial="${serial}"] canvas[data-item="${id.Picture}"]`);
      const box = await pic.boundingBox();
      // The page scales the dialog to the window: a picture point's centre on the screen.
      const k = box.width / 300;
      const screen = (x, y) => [box.x + (x + 0.5) * k, box.y + (y + 0.5) * k];
      const before = await picture(page, serial, id.Picture);
      const at = (x, y) => Array.from(before.subarray((y * 300 + x) * 4, (y * 300 + x) * 4 + 3)).join(",");
      assert(at(10, 10) !== at(10, 60) || at(10, 30) !== at(10, 60), "the picture shows no view");

      // Shift+Click on a pixel at distance 128.
      const fx = Math.floor((BLOCK.left + BLOCK.right) / 2) - 90, fy = Math.floor((BLOCK.top + BLOCK.bottom) / 2) + 50;
      await page.keyboard.down("Shift");
      await page.mouse.click(...screen(fx, fy));
      await page.keyboard.up("Shift");
      s = await waitState(page, (s) => itemOf(s, id.OnFocusDistance).shown === "128.00", "On-Focus Distance 128.00");
      assert(await page.inputValue(`[data-item="${id.OnFocusDistance}"]`) === "128.00", "the field does not show 128.00");

      // Preview changes the picture.
      const version0 = s.dialogs[0].canvasVersion;
      await page.click(`[data-item="${id.Preview}"]`);
      s = await waitState(page, (s) => s.dialogs[0].canvasVersion !== version0, "the preview");
      const rendered = await picture(page, serial, id.Picture);
      let changed = 0;
      for (let k = 0; k < rendered.length; k += 4) if (rendered[k] !== before[k] || rendered[k + 1] !== before[k + 1]) ++changed;
      assert(changed > 1000, `the preview changed only ${changed} pixels`);

      // Dragging 50 pixels to the left moves the view 50 pixels to the right
      // (and shows the unrendered view again).
      await page.mouse.move(...screen(200, 150));
      await page.mouse.down();
      await page.mouse.move(...screen(170, 150), { steps: 3 });
      await page.mouse.move(...screen(150, 150), { steps: 3 });
      await page.mouse.up();
      // The page applies states as they come; wait for the one after the drag.
      let same = 0, total = 0;
      for (const t0 = Date.now(); Date.now() - t0 < 8000; await sleep(50)) {
        await waitState(page, (s) => !s.busy, "the drag");
        const moved = await picture(page, serial, id.Picture);
        same = 0; total = 0;
        for (let y = 50; y < 250; y += 7)
          for (let x = 0; x < 250; x += 5) {
            ++total;
            const a = (y * 300 + x) * 4, b = (y * 300 + x + 50) * 4;
            if (moved[a] === before[b] && moved[a + 1] === before[b + 1] && moved[a + 2] === before[b + 2]) ++same;
          }
        if (same === total) break;
      }
      assert(same === total, `after the drag ${same} of ${total} sampled pixels are the view moved by 50`);

      // Zoom out shows 80%; a click on the zoom label goes back to 100%.
      await page.click(`[data-item="${id["-"]}"]`);
      s = await waitState(page, (s) => itemOf(s, id.ZoomLabel).text === "80%", "zoom 80%");
      assert((await page.textContent(`[data-item="${id.ZoomLabel}"]`)) === "80%", "the label does not show 80%");
      await page.click(`[data-item="${id.ZoomLabel}"]`);
      s = await waitState(page, (s) => itemOf(s, id.ZoomLabel).text === "100%", "zoom back to 100%");

      // About opens a second modal dialog with its picture; its OK closes it.
      await page.click(`[data-item="${id.About}"]`);
      s = await waitState(page, (s) => s.dialogs.length === 2, "the about box");
      const about = s.dialogs[1];
      const aboutPic = about.items.find((i) => i.kind === "picture" || i.draw);
      assert(aboutPic, "the about box has no picture");
      await waitState(page, () => true, "about pixels");
      const px = await picture(page, about.serial, aboutPic.id);
      const colours = new Set();
      for (let k = 0; k < px.length; k += 4 * 37) colours.add(px[k] * 65536 + px[k + 1] * 256 + px[k + 2]);
      assert(colours.size > 20, `the about picture has ${colours.size} colours`);
      assert(await page.evaluate((sr) => document.querySelector(`.dlg[data-serial="${sr}"]`).classList.contains("blocked"), serial),
             "the main dialog is not blocked under the about box");
      const aboutOk = about.items.find((i) => i.kind === "button" && i.text === "OK");
      await page.click(`.dlg[data-serial="${about.serial}"] [data-item="${aboutOk.id}"]`);
      s = await waitState(page, (s) => s.dialogs.length === 1, "the about box closing");

      // Help: the plug-in's help page is served and offered in the page.
      const popup = page.context().waitForEvent("page", { timeout: 5000 }).catch(() => null);
      await page.click(`[data-item="${id.Help}"]`);
      s = await waitState(page, (s) => s.opened.length === 1, "the help page");
      assert(/\/opened\/index\.html$/.test(s.opened[0]), "opened " + s.opened[0]);
      const help = await page.evaluate(async (u) => {
        const r = await fetch(u);
        return { status: r.status, text: await r.text() };
      }, s.opened[0]);
      assert(help.status === 200 && /<html/i.test(help.text), "the help page answered " + help.status);
      const tab = await popup;
      if (tab) await tab.close();

      // OK renders the whole image and writes it.
      await page.click(`[data-item="${id.OK}"]`);
      const exit = await withTimeout(run.exited, 30000, "the run's end");
      assert(exit.code === 0, `exit status ${exit.code}: ${run.stderr()}`);
      assert(fs.existsSync(run.out), "no output written");
      const done = await waitState(page, (s) => s.phase === "done", "the outcome in the page").catch(() => null);
      assert(done, "the page did not show the outcome");

      // The same settings through the command line give the same file.
      const ref = path.join(work, "reference.png");
      execFileSync(program, ["render", image, "--distance", depth, "--layer", "depth", "--amount", "12",
                             "--focus", "128", "--settings", path.join(work, "ref.settings"), "-o", ref]);
      const a = decodePng(fs.readFileSync(run.out)), b = decodePng(fs.readFileSync(ref));
      assert(a.width === b.width && a.height === b.height && a.channels === b.channels, "sizes differ");
      let diff = 0;
      for (let k = 0; k < a.pixels.length; ++k) if (a.pixels[k] !== b.pixels[k]) ++diff;
      assert(diff === 0, `${diff} samples differ from the command line's render`);
      const src = decodePng(fs.readFileSync(image));
      let blurred = 0;
      for (let k = 0; k < a.pixels.length; ++k) if (a.pixels[k] !== src.pixels[k]) ++blurred;
      assert(blurred > 1000, "the output is hardly changed from the source");
    } finally {
      await page.close();
      if (run.child.exitCode === null) run.child.kill("SIGKILL");
    }
  });

  await test("the page: drawn before it loads, scaled to the window, whole values in number fields, labels on their field's line", async () => {
    const run = startDialog("look");
    const pages = [];
    try {
      const url = await run.url;
      // What the page shows when the browser says it has loaded.
      const atLoad = () => window.addEventListener("load", () => {
        const pic = document.querySelector(".dlg canvas.item");
        let painted = false;
        if (pic && pic.width > 0) {
          const px = pic.getContext("2d").getImageData(0, 0, pic.width, pic.height).data;
          for (let k = 3; k < px.length && !painted; k += 4) painted = px[k] !== 0;
        }
        window.atLoad = { dialogs: document.querySelectorAll(".dlg").length, items: document.querySelectorAll(".dlg .item").length,
                          painted, values: [...document.querySelectorAll(".dlg .item.edit")].map((e) => e.value) };
      });
      const windows = [[1024, 640], [1280, 720], [1920, 1080], [3840, 2160]];
      for (const [w, h] of windows) {
        const page = await browser.newPage({ viewport: { width: w, height: h } });
        pages.push(page);
        await page.addInitScript(atLoad);
        await page.goto(url);
        const id = await itemIds(page);
        const s = await waitState(page, (s) => s.dialogs.length === 1, "the dialog");
        const loaded = await page.evaluate(() => window.atLoad);
        assert(loaded && loaded.dialogs === 1 && loaded.items === s.dialogs[0].items.length && loaded.painted &&
               loaded.values.every((v) => v !== ""), `${w} x ${h}: at load the page showed ${JSON.stringify(loaded)}`);

        // The dialog fits the window, its text at least as large as 11 px on a 1280 x 720 window.
        const look = await page.evaluate(() => {
          const dlg = document.querySelector(".dlg"), label = document.querySelector(".dlg .item.static");
          const r = dlg.getBoundingClientRect(), l = label.getBoundingClientRect();
          return { box: [r.left, r.top, r.right, r.bottom],
                   text: parseFloat(getComputedStyle(label).fontSize) * l.height / label.offsetHeight };
        });
        const [l, t, r, b] = look.box;
        assert(l >= 0 && t >= 0 && r <= w && b <= h, `${w} x ${h}: the dialog lies at ${look.box.map(Math.round)}`);
        const wanted = 11 * Math.min(w / 1280, h / 720);
        assert(look.text >= 0.95 * wanted, `${w} x ${h}: the dialog's text is ${look.text.toFixed(1)} px, not ${wanted.toFixed(1)}`);

        // Each label of the table beside its field is drawn on the field's middle line.
        const items = await page.evaluate(() => window.velum.items);
        for (let k = 0; k + 1 < items.length; ++k) {
          const [label, field] = [items[k], items[k + 1]];
          if (label.kind !== "Label" || (field.kind !== "Popup" && field.kind !== "NumberField")) continue;
          const off = await page.evaluate(([a, b]) => {
            const text = document.querySelector(`.dlg [data-item="${a}"]`).firstChild;
            const range = document.createRange();
            range.selectNodeContents(text);
            const lr = range.getBoundingClientRect(), fr = document.querySelector(`.dlg [data-item="${b}"]`).getBoundingClientRect();
            return { off: (lr.top + lr.bottom) / 2 - (fr.top + fr.bottom) / 2, scale: fr.width / document.querySelector(`.dlg [data-item="${b}"]`).offsetWidth };
          }, [label.id, field.id]);
          assert(Math.abs(off.off) <= Math.max(1, off.scale), `${w} x ${h}: "${label.label}" is ${off.off.toFixed(1)} px off its field's line`);
        }

        // Every number field shows the whole of its widest values (on one window).
        if (w !== 1280) continue;
        for (const f of items.filter((i) => i.kind === "NumberField")) {
          for (const v of [f.maximum, f.minimum]) {
            const text = v.toFixed(f.decimals);
            await page.fill(`[data-item="${f.id}"]`, text);
            await page.press(`[data-item="${f.id}"]`, "Tab");
            await waitState(page, (s) => itemOf(s, f.id).shown === text, `${f.setting} ${text}`);
            const fit = await page.$eval(`[data-item="${f.id}"]`, (e) => ({ value: e.value, need: e.scrollWidth, room: e.clientWidth }));
            assert(fit.value === text && fit.need <= fit.room, `${f.setting} shows ${fit.value} in ${fit.room} of ${fit.need} px`);
          }
        }
        assert(id.OnFocusDistance, "no On-Focus Distance in the table");
      }
    } finally {
      for (const p of pages) await p.close();
      run.child.kill("SIGINT");
      await withTimeout(run.exited, 10000, "exit after Ctrl+C");
    }
  });

  await test("closing the page cancels the run and writes nothing", async () => {
    const run = startDialog("closed", [], { VELUM_WEB_HEARTBEAT_MS: "3000" });
    const page = await browser.newPage();
    await page.goto(await run.url);
    const id = await itemIds(page);
    await waitState(page, (s) => s.dialogs.length === 1, "the dialog");
    await page.fill(`[data-item="${id.BokehAmount}"]`, "30");
    await page.press(`[data-item="${id.BokehAmount}"]`, "Tab");
    await waitState(page, (s) => itemOf(s, id.BokehAmount).shown === "30.00", "Bokeh Amount 30");
    await page.close();
    const e = await withTimeout(run.exited, 15000, "the run's end after the page closed");
    assert(e.code === 1, "exit status " + e.code);
    assert(!fs.existsSync(run.out), "an output was written");
    assert(/closed/.test(run.stderr()), "no word of the closed page: " + run.stderr());
  });

  await test("the plug-in's messages show in the page; Cancel writes nothing; so does Ctrl+C", async () => {
    // A plug-in folder without its help page: Help says so in a message.
    const plugins = path.join(work, "plugin-without-help");
    fs.cpSync(path.join(path.dirname(program), "..", "plugin"), plugins, { recursive: true });
    fs.rmSync(path.join(plugins, "help"), { recursive: true, force: true });
    const run = startDialog("cancel", ["--plugins", plugins]);
    const page = await browser.newPage();
    await page.goto(await run.url);
    const id = await itemIds(page);
    await waitState(page, (s) => s.dialogs.length === 1, "the dialog");
    await page.click(`[data-item="${id.Help}"]`);
    await waitState(page, (s) => s.alerts.length === 1, "the message");
    const note = await page.textContent("#notes .note.alert");
    assert(/Help file not found/.test(note), "the page shows " + note);
    await page.click("#notes .note.alert button");
    await page.click(`[data-item="${id.Cancel}"]`);
    const e = await withTimeout(run.exited, 10000, "the end after Cancel");
    assert(e.code === 1 && !fs.existsSync(run.out), `Cancel: status ${e.code}`);
    const shown = await waitState(page, (s) => s.phase === "cancelled", "the outcome").catch(() => null);
    assert(shown, "the page did not say the run was cancelled");
    await page.close();

    const run2 = startDialog("sigint");
    const page2 = await browser.newPage();
    await page2.goto(await run2.url);
    await waitState(page2, (s) => s.dialogs.length === 1, "the dialog");
    run2.child.kill("SIGINT");
    const e2 = await withTimeout(run2.exited, 10000, "the end after Ctrl+C");
    assert(e2.code === 1 && !fs.existsSync(run2.out), `Ctrl+C: status ${e2.code}`);
    assert(run2.stderr().includes("interrupted (Ctrl+C)"), "Ctrl+C was not named: " + run2.stderr());
    await page2.close();

    // A kill is a kill, not a Ctrl+C the user did not press.
    const run3 = startDialog("sigterm");
    const page3 = await browser.newPage();
    await page3.goto(await run3.url);
    await waitState(page3, (s) => s.dialogs.length === 1, "the dialog");
    run3.child.kill("SIGTERM");
    const e3 = await withTimeout(run3.exited, 10000, "the end after SIGTERM");
    assert(e3.code === 1 && !fs.existsSync(run3.out), `SIGTERM: status ${e3.code}`);
    assert(run3.stderr().includes("termination signal (SIGTERM)") && !run3.stderr().includes("interrupted (Ctrl+C)"),
           "SIGTERM was reported as: " + run3.stderr());
    await page3.close();
  });

  await test("the OK render shows its progress; its Cancel, or Ctrl+C, stops the render", async () => {
    const run = startDialog("progress", [], {}, writeLargeFixtures(work));
    const page = await browser.newPage();
    try {
      await page.goto(await run.url);
      const id = await itemIds(page);
      await waitState(page, (s) => s.dialogs.length === 1, "the dialog");
      await page.selectOption(`[data-item="${id.DistanceLayer}"]`, { label: "large_depth" });
      await page.fill(`[data-item="${id.BokehAmount}"]`, "300");
      await page.press(`[data-item="${id.BokehAmount}"]`, "Tab");
      await waitState(page, (s) => itemOf(s, id.DistanceLayer).shown === "large_depth" && itemOf(s, id.BokehAmount).shown === "300.00", "the settings");
      await page.click(`[data-item="${id.OK}"]`);
      await page.waitForSelector('#overlay.on[data-phase="progress"]', { timeout: 20000 });
      const text = await page.textContent("#panelText");
      assert(/Rendering/.test(text), "the progress panel says " + text);
      await page.click("#renderCancel");
      const e = await withTimeout(run.exited, 20000, "the end after the render's Cancel");
      assert(e.code === 1, "exit status " + e.code);
      assert(!fs.existsSync(run.out), "an output was written after Cancel");
      await page.waitForSelector('#overlay.on[data-phase="cancelled"]', { timeout: 5000 });
    } finally {
      await page.close();
      if (run.child.exitCode === null) run.child.kill("SIGKILL");
    }
    // Ctrl+C in the terminal during the render stops it too.
    const run2 = startDialog("progress-sigint", [], {}, { image: path.join(work, "large.png"), depth: path.join(work, "large_depth.png") });
    const page2 = await browser.newPage();
    try {
      await page2.goto(await run2.url);
      const id = await itemIds(page2);
      await waitState(page2, (s) => s.dialogs.length === 1, "the dialog");
      await page2.fill(`[data-item="${id.BokehAmount}"]`, "300");
      await page2.press(`[data-item="${id.BokehAmount}"]`, "Tab");
      await page2.selectOption(`[data-item="${id.DistanceLayer}"]`, { label: "large_depth" });
      await waitState(page2, (s) => itemOf(s, id.DistanceLayer).shown === "large_depth" && itemOf(s, id.BokehAmount).shown === "300.00", "the settings");
      await page2.click(`[data-item="${id.OK}"]`);
      await page2.waitForSelector('#overlay.on[data-phase="progress"]', { timeout: 20000 });
      run2.child.kill("SIGINT");
      const e = await withTimeout(run2.exited, 20000, "the end after Ctrl+C during the render");
      assert(e.code === 1, "exit status " + e.code);
      assert(!fs.existsSync(run2.out), "an output was written after Ctrl+C");
    } finally {
      await page2.close();
      if (run2.child.exitCode === null) run2.child.kill("SIGKILL");
    }
  });
  await test("no sanitizer reports from any run", async () => {
    assert(sanitizerReports.length === 0, sanitizerReports.join("\n"));
  });
} finally {
  await browser.close();
}

const passed = results.filter((r) => r).length, failed = results.length - passed;
if (failed === 0) fs.rmSync(work, { recursive: true, force: true });
else console.log("test files kept in " + work);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
