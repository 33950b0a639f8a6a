// The page's side of the browser dialog: draws the dialogs the host publishes,
// sends what the person does back as events, and keeps the long poll going.
"use strict";
const token = new URLSearchParams(location.search).get("token") || "";
const pageId = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16).padStart(2, "0")).join("");
const withToken = (p) => p + (p.includes("?") ? "&" : "?") + "token=" + encodeURIComponent(token) + "&page=" + pageId;
const desk = document.getElementById("desk");
const views = new Map();   // dialog serial -> view
let version = 0, alertsSeen = -1, openedSeen = -1, finished = false;

// What the host put into the page: the filter's dialog item table (id, kind,
// label, setting, limits) and the view to draw before the page counts as loaded.
const hostData = JSON.parse(document.getElementById("host-data").textContent);

// The test harness and curious people can look at what the page knows.
window.velum = { state: null, version: 0, items: hostData.items || [],
                 pending: () => outbox.length + (pumping ? 1 : 0) };

// ---- events, sent one at a time and in order ----
const outbox = [];
let pumping = false;
function send(ev) {
  if (finished) return;
  const last = outbox[outbox.length - 1];
  if (ev.kind === "mouse" && ev.action === 1 && last && last.kind === "mouse" && last.action === 1 &&
      last.item === ev.item && last.dialog === ev.dialog) {
    outbox[outbox.length - 1] = ev;
    return;
  }
  outbox.push(ev);
  pump();
}
async function pump() {
  if (pumping) return;
  pumping = true;
  while (outbox.length) {
    const ev = outbox.shift();
    const body = new URLSearchParams();
    for (const k in ev) body.set(k, String(ev[k]));
    try { await fetch(withToken("/event"), { method: "POST", body }); } catch (e) { /* the run is over */ }
  }
  pumping = false;
}

// ---- dialogs ----
function cursorClass(id) { return id === -2 ? "c-2" : id === -7 ? "c-7" : ""; }

function makeItem(view, it) {
  const serial = view.serial;
  let el;
  const usesCanvas = it.kind === "picture" || it.kind === "other" || it.draw;
  if (usesCanvas) {
    el = document.createElement("canvas");
    el.width = Math.max(0, it.bounds[2] - it.bounds[0]);
    el.height = Math.max(0, it.bounds[3] - it.bounds[1]);
    el.className = "item picture";
  } else if (it.kind === "button") {
    el = document.createElement("button");
    el.className = "item button";
    el.type = "button";
    el.addEventListener("click", () => send({ kind: "click", dialog: serial, item: it.id }));
  } else if (it.kind === "check") {
    el = document.createElement("label");
    el.className = "item check";
    const box = document.createElement("input");
    box.type = "checkbox";
    const span = document.createElement("span");
    el.append(box, span);
    el.addEventListener("click", (e) => {
      e.preventDefault();   // the dialog decides what the box shows
      send({ kind: "click", dialog: serial, item: it.id });
    });
  } else if (it.kind === "edit") {
    el = document.createElement("input");
    el.type = "text";
    el.className = "item edit";
    el.spellcheck = false;
    el.autocomplete = "off";
    el.addEventListener("input", () => { el.dataset.dirty = "1"; el.classList.remove("refused"); });
    el.addEventListener("change", () => {
      if (!el.dataset.dirty) return;   // Enter and leaving the field: one edit, sent once
      const info = view.info.get(it.id) || it;
      if (info.numeric && !/^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/.test(el.value)) {
        el.classList.add("refused");   // not a number: the field keeps its value
        delete el.dataset.dirty;
        el.value = info.shown;
        return;
      }
      delete el.dataset.dirty;
      send({ kind: "type", dialog: serial, item: it.id, text: el.value.trim() });
    });
    el.addEventListener("keydown", (e) => { if (e.key === "Enter") el.dispatchEvent(new Event("change")); });
  } else if (it.kind === "popup") {
    el = document.createElement("select");
    el.className = "item popup";
    el.addEventListener("change", () => send({ kind: "choose", dialog: serial, item: it.id, index: el.selectedIndex }));
  } else {
    el = document.createElement("div");
    el.className = "item static";
  }
  el.dataset.item = it.id;
  el.dataset.kind = it.kind;
  const [l, t, r, b] = it.bounds;
  Object.assign(el.style, { left: l + "px", top: t + "px", width: (r - l) + "px", height: (b - t) + "px" });
  if (it.track) attachTracking(view, el, it.id);
  view.client.appendChild(el);
  return el;
}

// Press, moves with the button held, and release go to the item's track routine.
function attachTracking(view, el, id) {
  el.classList.add("track");
  let down = false;
  const at = (e) => {
    const r = el.getBoundingClientRect();
    const k = el.offsetWidth > 0 ? r.width / el.offsetWidth : 1;   // the desk's scale
    return { x: Math.floor((e.clientX - r.left) / k), y: Math.floor((e.clientY - r.top) / k) };
  };
  el.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    el.setPointerCapture(e.pointerId);
    down = true;
    el.classList.add("down");
    const p = at(e);
    send({ kind: "mouse", dialog: view.serial, item: id, action: 2, x: p.x, y: p.y, shift: e.shiftKey ? 1 : 0 });
  });
  el.addEventListener("pointermove", (e) => {
    if (!down) return;
    const p = at(e);
    send({ kind: "mouse", dialog: view.serial, item: id, action: 1, x: p.x, y: p.y, shift: e.shiftKey ? 1 : 0 });
  });
  const up = (e) => {
    if (!down) return;
    down = false;
    el.classList.remove("down");
    const p = at(e);
    send({ kind: "mouse", dialog: view.serial, item: id, action: -2, x: p.x, y: p.y, shift: e.shiftKey ? 1 : 0 });
  };
  el.addEventListener("pointerup", up);
  el.addEventListener("pointercancel", up);
}

function updateItem(view, el, it) {
  view.info.set(it.id, it);
  if (el.tagName === "CANVAS") {
    el.className = "item picture" + (it.track ? " track" : "") + " " + cursorClass(it.cursor) +
                   (el.classList.contains("down") ? " down" : "");
    return;
  }
  switch (it.kind) {
    case "button":
      el.textContent = it.text;
      el.classList.toggle("default", it.isDefault);
      break;
    case "check":
      el.querySelector("input").checked = it.checked;
      el.querySelector("span").textContent = it.text;
      break;
    case "edit":
      if (document.activeElement !== el || !el.dataset.dirty) el.value = it.shown;
      el.className = "item edit j" + it.justify + (el.classList.contains("refused") ? " refused" : "");
      if (it.numeric) {
        el.inputMode = it.integer ? "numeric" : "decimal";
        const places = it.integer ? 0 : it.precision;
        el.title = it.min.toFixed(places) + " to " + it.max.toFixed(places);
        el.dataset.min = it.min; el.dataset.max = it.max; el.dataset.places = places;
      }
      break;
    case "popup": {
      const entries = it.entries || [];
      const same = el.options.length === entries.length && entries.every((t, k) => el.options[k].text === t);
      if (!same) {
        el.textContent = "";
        for (const t of entries) { const o = document.createElement("option"); o.text = t; el.add(o); }
      }
      el.selectedIndex = it.active;
      break;
    }
    default:
      el.textContent = it.text;
      el.className = "item static j" + it.justify + (it.text.includes("\n") ? " multi" : "") +
                     (it.track ? " track" : "");
  }
}

// Number fields show every value they can hold: where the widest of them does
// not fit a field's box at the page's font size, the fields' font shrinks
// (the same for all, so that they look alike).
const measure = document.createElement("canvas").getContext("2d");
function fitNumbers(view) {
  const fields = [];
  for (const [id, el] of view.els) {
    const it = view.info.get(id);
    if (it && it.kind === "edit" && it.numeric) fields.push([el, it]);
  }
  let size = Infinity;
  for (const [el, it] of fields) {
    el.style.fontSize = "";
    const cs = getComputedStyle(el);
    measure.font = cs.font;
    const places = it.integer ? 0 : it.precision;
    const texts = [it.min.toFixed(places), it.max.toFixed(places), it.shown];
    const widest = Math.max(...texts.map((t) => measure.measureText(t).width));
    const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - 1;
    const base = parseFloat(cs.fontSize);
    size = Math.min(size, widest > room && room > 0 ? Math.floor(base * room / widest * 10) / 10 : base);
  }
  for (const [el] of fields) el.style.fontSize = size + "px";
}

// A one-line label beside a field is drawn on the field's middle line, as the
// field's own text is, wherever its box starts.
function alignLabels(view) {
  const fields = [];
  for (const [id, el] of view.els) {
    const it = view.info.get(id);
    if (it && (it.kind === "edit" || it.kind === "popup")) fields.push(it.bounds);
  }
  for (const [id, el] of view.els) {
    const it = view.info.get(id);
    if (!it || it.kind !== "static" || el.tagName === "CANVAS" || it.text.includes("\n")) continue;
    const [l, t, r, b] = it.bounds;
    const field = fields.find(([fl, ft, , fb]) => fl >= r - 2 && fl - r <= 24 && ft < b && fb > t);
    el.style.transform = field ? "translateY(" + ((field[1] + field[3]) / 2 - (t + b) / 2) + "px)" : "";
  }
}

function ensureView(d, depth) {
  let view = views.get(d.serial);
  if (!view) {
    const root = document.createElement("div");
    root.className = "dlg";
    root.dataset.serial = d.serial;
    const title = document.createElement("div");
    title.className = "title";
    const client = document.createElement("div");
    client.className = "client";
    const shade = document.createElement("div");
    shade.className = "shade";
    client.appendChild(shade);
    root.append(title, client);
    desk.appendChild(root);
    view = { serial: d.serial, root, title, client, shade, els: new Map(), info: new Map(), canvasVersion: -1,
             pixels: null };
    views.set(d.serial, view);
  }
  view.root.style.zIndex = 10 + depth;
  view.title.textContent = d.title;
  view.client.style.width = d.width + "px";
  view.client.style.height = d.height + "px";
  return view;
}

// The first dialog fills the window above the messages, as large as fits
// (never below half its size), so that it is readable on a large screen; the
// others open over it.
let deskScale = 1;
function fitDesk() {
  const first = views.values().next().value;
  if (!first) return;
  const margin = 16, w = first.root.offsetWidth, h = first.root.offsetHeight;
  if (!w || !h) return;
  const notesHeight = document.getElementById("notes").getBoundingClientRect().height;
  const room = innerHeight - 2 * margin - (notesHeight > 0 ? notesHeight + margin : 0);
  deskScale = Math.max(0.5, Math.min(4, (innerWidth - 2 * margin) / w, room / h));
  const x = Math.max(margin, (innerWidth - w * deskScale) / 2), y = Math.max(margin, margin + (room - h * deskScale) / 2);
  desk.style.transform = "translate(" + x + "px, " + y + "px) scale(" + deskScale + ")";
  document.documentElement.style.setProperty("--desk-scale", deskScale);
}
window.addEventListener("resize", fitDesk);

function placeViews(dialogs) {
  let x0 = 0, y0 = 0, w0 = 0;
  dialogs.forEach((d, k) => {
    const v = views.get(d.serial);
    if (k === 0) { v.root.style.left = x0 + "px"; v.root.style.top = y0 + "px"; w0 = d.width; return; }
    v.root.style.left = Math.max(8, x0 + Math.round((w0 - d.width) / 2)) + "px";
    v.root.style.top = (y0 + 36 * k) + "px";
  });
  fitDesk();
}

// Pixels the host put into the page, by dialog serial.
const preloaded = new Map();
for (const c of (hostData.first && hostData.first.canvases) || []) preloaded.set(c.serial, c);
function takePreloaded(view, d) {
  const c = preloaded.get(d.serial);
  if (!c || c.version !== d.canvasVersion) return false;
  preloaded.delete(d.serial);
  const bytes = atob(c.rgba);
  const buf = new Uint8ClampedArray(bytes.length);
  for (let k = 0; k < bytes.length; ++k) buf[k] = bytes.charCodeAt(k);
  if (c.width <= 0 || c.height <= 0 || buf.length !== c.width * c.height * 4) return false;
  view.pixels = new ImageData(buf, c.width, c.height);
  view.canvasVersion = c.version;
  return true;
}

async function refreshPixels(view, d) {
  const r = await fetch(withToken("/canvas?d=" + d.serial));
  if (!r.ok) return;
  const w = +r.headers.get("X-Canvas-Width"), h = +r.headers.get("X-Canvas-Height");
  const buf = new Uint8ClampedArray(await r.arrayBuffer());
  if (w <= 0 || h <= 0 || buf.length !== w * h * 4) return;
  view.pixels = new ImageData(buf, w, h);
  view.canvasVersion = +r.headers.get("X-Canvas-Version");
}

function paintPictures(view) {
  if (!view.pixels) return;
  for (const [id, el] of view.els) {
    if (el.tagName !== "CANVAS") continue;
    const it = view.info.get(id);
    const ctx = el.getContext("2d");
    ctx.putImageData(view.pixels, -it.bounds[0], -it.bounds[1], it.bounds[0], it.bounds[1],
                     el.width, el.height);
  }
}

async function apply(s) {
  const live = new Set(s.dialogs.map((d) => d.serial));
  for (const [serial, v] of views) if (!live.has(serial)) { v.root.remove(); views.delete(serial); }
  for (let k = 0; k < s.dialogs.length; ++k) {
    const d = s.dialogs[k];
    const view = ensureView(d, k);
    view.root.classList.toggle("blocked", k < s.dialogs.length - 1);
    const ids = new Set();
    for (const it of d.items) {
      ids.add(it.id);
      let el = view.els.get(it.id);
      if (!el || el.dataset.kind !== it.kind) { if (el) el.remove(); el = makeItem(view, it); view.els.set(it.id, el); }
      updateItem(view, el, it);
    }
    for (const [id, el] of view.els) if (!ids.has(id)) { el.remove(); view.els.delete(id); }
    view.client.appendChild(view.shade);
    alignLabels(view);
    fitNumbers(view);
    // Without a wait when the pixels are at hand: the first view is drawn
    // before the page's load event.
    if (view.canvasVersion !== d.canvasVersion && !takePreloaded(view, d)) await refreshPixels(view, d);
    paintPictures(view);
  }
  placeViews(s.dialogs);
  document.body.classList.toggle("busy", !!s.busy);
  showPanel(s);
  showNotes(s);
  window.velum.state = s;
  window.velum.version = s.version;
}

// ---- progress, outcome, messages ----
const overlay = document.getElementById("overlay");
const panelText = document.getElementById("panelText");
const bar = document.getElementById("bar");
const renderCancel = document.getElementById("renderCancel");
renderCancel.addEventListener("click", () => {
  renderCancel.disabled = true;
  panelText.textContent = "Cancelling\u2026";
  fetch(withToken("/cancel"), { method: "POST" }).catch(() => {});
});
function showPanel(s) {
  if (s.phase !== "dialog") {
    overlay.classList.add("on");
    bar.style.display = "none";
    renderCancel.style.display = "none";
    panelText.textContent = s.message || (s.phase === "done" ? "Done." : "Cancelled; nothing was written.");
    overlay.dataset.phase = s.phase;
    return;
  }
  if (s.progress) {
    overlay.classList.add("on");
    overlay.dataset.phase = "progress";
    const pct = s.progress.total > 0 ? Math.floor(100 * s.progress.done / s.progress.total) : 0;
    bar.style.display = "";
    bar.value = Math.max(0, Math.min(100, pct));
    renderCancel.style.display = "";
    if (!renderCancel.disabled) panelText.textContent = "Rendering\u2026 " + bar.value + "%";
  } else {
    overlay.classList.remove("on");
    overlay.dataset.phase = "";
    renderCancel.disabled = false;
  }
}
function note(html, cls) {
  const n = document.createElement("div");
  n.className = "note " + (cls || "");
  const close = document.createElement("button");
  close.textContent = "OK";
  close.addEventListener("click", () => { n.remove(); fitDesk(); });
  n.appendChild(close);
  const body = document.createElement("div");
  body.append(html);
  n.appendChild(body);
  document.getElementById("notes").appendChild(n);
  fitDesk();
}
function showNotes(s) {
  const alerts = s.alerts || [], opened = s.opened || [];
  if (alertsSeen < 0) alertsSeen = 0;
  for (; alertsSeen < alerts.length; ++alertsSeen) note(alerts[alertsSeen], "alert");
  if (openedSeen < 0) openedSeen = 0;
  for (; openedSeen < opened.length; ++openedSeen) {
    const url = withToken(opened[openedSeen]);
    const w = window.open(url, "_blank");
    const a = document.createElement("a");
    a.href = url; a.target = "_blank"; a.textContent = "Open the help page";
    a.className = "opened";
    const frag = document.createDocumentFragment();
    frag.append(w ? "The help page opened in a new tab. " : "", a);
    note(frag, "opened");
  }
}

// ---- keys ----
document.addEventListener("keydown", (e) => {
  if (e.key === "Shift") document.body.classList.add("shift");
  if (e.key === "Enter" && (document.activeElement === document.body || !document.activeElement)) {
    const top = [...views.values()].pop();
    if (top) send({ kind: "return", dialog: top.serial });
  }
  if (e.key === "Escape") {
    const top = [...views.values()].pop();
    if (top) send({ kind: "escape", dialog: top.serial });
  }
});
document.addEventListener("keyup", (e) => { if (e.key === "Shift") document.body.classList.remove("shift"); });
window.addEventListener("blur", () => document.body.classList.remove("shift"));
window.addEventListener("pagehide", () => { if (!finished) navigator.sendBeacon(withToken("/leaving")); });

// ---- the long poll, which is also the page's heartbeat ----
async function poll() {
  for (;;) {
    let s;
    try {
      const r = await fetch(withToken("/state?since=" + version));
      if (r.status === 403) { document.body.textContent = "This page is not for this run (wrong token)."; return; }
      s = await r.json();
    } catch (e) {
      if (finished) return;
      panelText.textContent = "The filter run has ended.";
      overlay.classList.add("on");
      bar.style.display = "none";
      renderCancel.style.display = "none";
      return;
    }
    if (s.version !== version) {
      version = s.version;
      await apply(s);
    }
    if (s.phase !== "dialog") { finished = true; return; }
  }
}
if (hostData.first && hostData.first.state) {
  const s = hostData.first.state;
  version = s.version;
  apply(s);
  if (s.phase !== "dialog") finished = true;
}
if (!finished) poll();
