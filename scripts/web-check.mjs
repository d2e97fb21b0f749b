// Opens the browser version in headless Chromium at phone size with the autoplay on, prints the
// game's lines as they come, takes screenshots at the login, in the run and at the result, and
// ends with the autoplay's summary line and a line of figures. Exit 0 when every step is true.
//
// Usage: node scripts/web-check.mjs URL OUT_DIR [TIMEOUT_SECONDS [SITE_DIR]]
// With SITE_DIR (the served folder), the figures also give the gzip size of .wasm + .data.
// The browser is Debian's chromium (or $CHROMIUM); puppeteer-core downloads none.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import puppeteer from "puppeteer-core";

const [url, outDir, timeoutText, siteDir] = process.argv.slice(2);
if (!url || !outDir) {
  console.error("usage: node scripts/web-check.mjs URL OUT_DIR [TIMEOUT_SECONDS]");
  process.exit(2);
}
const timeoutMs = Number(timeoutText || 300) * 1000;
fs.mkdirSync(outDir, { recursive: true });

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("which", [name], { encoding: "utf8" }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error("no chromium on PATH (scripts/setup installs Debian's); or set CHROMIUM");
}

const median = (xs) => {
  if (!xs.length) return null;
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "endless-chromium-"));
const args = [
  // This machine's network is closed: Chromium's own background traffic only fails.
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
  "--no-first-run", "--disable-quic",
  // No GPU here: WebGL on SwiftShader, the software rasteriser.
  "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
  // Frames keep their pace while headless.
  "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
];
// Chromium's sandbox refuses to start as root; a player's browser keeps it.
if (process.getuid?.() === 0) args.push("--no-sandbox");

const browser = await puppeteer.launch({
  executablePath: findChromium(),
  headless: true,
  userDataDir: profile,
  args,
  defaultViewport: { width: 540, height: 960, deviceScaleFactor: 1, isMobile: true, hasTouch: true },
});

// A player's game in the page (no autoplay): the mouse focuses the e-mail field, the keyboard
// types into it, a finger taps LOG IN, and the main menu asks for the balance; the login is kept
// in the browser's storage, so a reload signs in again by itself. Coordinates are the login
// screen's at 540x960.
async function PlayerLeg(pageUrl) {
  const page = await browser.newPage();
  const seen = [];
  let waiters = [];
  page.on("console", (m) => {
    seen.push(m.text());
    waiters = waiters.filter((w) => !w());
  });
  const waitFor = (part, ms) =>
    new Promise((resolve) => {
      const test = () => seen.some((t) => t.includes(part)) && (resolve(true), true);
      if (test()) return;
      waiters.push(test);
      setTimeout(() => resolve(false), ms);
    });
  const firstFrame = () =>
    page.waitForFunction(() => window.endlessFigures && window.endlessFigures.firstFrameMs !== null,
      { timeout: 30000 }).then(() => true, () => false);
  const out = { typedLogin: false, menuAfterLogin: false, keptInStorage: false, noSecretLogged: false, menuAfterReload: false };
  const all = [];
  page.on("console", (m) => all.push(m.text()));
  await page.goto(pageUrl, { waitUntil: "load" });
  if (!(await firstFrame())) return out;
  await page.mouse.click(270, 390);
  await page.keyboard.type("player@example.org", { delay: 20 });
  await page.touchscreen.tap(270, 470);
  out.typedLogin = await waitFor("/user:register", 60000);
  out.menuAfterLogin = out.typedLogin && (await waitFor("/assets:balance", 60000));
  const secure = await page.evaluate(() => {
    try {
      return JSON.parse(localStorage.getItem("endless.secure") || "{}");
    } catch (e) {
      return {};
    }
  });
  out.keptInStorage = "Plarix_Token" in secure && "Saved_WalletResult" in secure;
  // The bearer token, the wallet's login and keys: none of them in anything the page logged
  // (the values are compared here and never printed).
  const parsed = (text) => {
    try {
      return JSON.parse(text);
    } catch (e) {
      return {};
    }
  };
  const secrets = [secure.Plarix_Token, parsed(secure.Saved_WalletResult || "{}").token];
  for (const value of Object.values(secure)) secrets.push(parsed(value).key);  // account keys
  const present = secrets.filter((v) => typeof v === "string" && v.length >= 16);
  out.noSecretLogged = present.length >= 3 && !all.some((line) => present.some((v) => line.includes(v)));
  seen.length = 0;
  await page.reload({ waitUntil: "load" });
  out.menuAfterReload = (await firstFrame()) && (await waitFor("/assets:balance", 60000));
  const file = path.join(outDir, "menu.png");
  await page.screenshot({ path: file });
  shots.menu = file;
  await page.close();
  return out;
}

let player = null;
let summary = null;
let figuresOut = { goals: {} };
let exitCode = null;
const shots = {};
let finish;
const finished = new Promise((resolve) => (finish = resolve));
let holds = Promise.resolve();

try {
  const page = await browser.newPage();
  // Everything the page says goes to console.log in OUT_DIR, for a failure's reasons.
  const consoleLog = fs.createWriteStream(path.join(outDir, "console.log"));
  page.on("pageerror", (e) => {
    consoleLog.write("page error: " + e.message + "\n");
    console.log("page error: " + e.message);
  });
  page.on("requestfailed", (r) => consoleLog.write("request failed: " + r.url().split("?")[0] + " " + (r.failure()?.errorText || "") + "\n"));
  page.on("console", (message) => {
    const text = message.text();
    consoleLog.write(text + "\n");
    if (text.startsWith("endless-hold ")) {
      const name = text.slice("endless-hold ".length);
      // One at a time: the frames stand still until the picture is taken.
      holds = holds.then(async () => {
        const file = path.join(outDir, name + ".png");
        await page.screenshot({ path: file });
        shots[name] = file;
        await page.evaluate(() => Module._endless_resume());
      });
      return;
    }
    if (text.startsWith("endless-exit ")) {
      exitCode = Number(text.slice("endless-exit ".length));
      finish();
      return;
    }
    if (text.startsWith('{"screen"') || text.startsWith('{"autoplay"')) console.log(text);
    if (text.startsWith('{"autoplay"')) summary = text;
  });
  const started = Date.now();
  await page.goto(url, { waitUntil: "load", timeout: timeoutMs });
  const timer = setTimeout(finish, Math.max(1, timeoutMs - (Date.now() - started)));
  await finished;
  clearTimeout(timer);
  await holds;

  const figures = await page.evaluate(() => window.endlessFigures);
  await page.close();
  player = await PlayerLeg(new URL("endless.html", url).href);
  const runFrames = figures.frames.filter(([screen]) => screen === "EndlessGamingUI");
  const runWork = runFrames.map(([, ms]) => ms);
  // Frames a second in the run: from the time between one frame's end and the next one's.
  const gaps = runFrames.slice(1).map(([, , at], i) => at - runFrames[i][2]);
  const gap = median(gaps);
  const allWork = figures.frames.map(([, ms]) => ms);
  const out = {
    firstFrameMs: figures.firstFrameMs === null ? null : Math.round(figures.firstFrameMs),
    runFrames: runWork.length,
    runFrameWorkMedianMs: median(runWork),
    runFramesPerSecond: gap ? Math.round(10000 / gap) / 10 : null,
    runFrameWorkP95Ms: runWork.length ? [...runWork].sort((a, b) => a - b)[Math.floor(runWork.length * 0.95)] : null,
    allFrames: allWork.length,
    frameWorkMedianMs: median(allWork),
    exitCode,
    player,
    screenshots: shots,
  };
  if (siteDir) {
    // What a server that compresses would send: the game's code and its packed files.
    out.wasmDataGzipBytes = ["endless.wasm", "endless.data"]
      .map((name) => zlib.gzipSync(fs.readFileSync(path.join(siteDir, name)), { level: 9 }).length)
      .reduce((a, b) => a + b, 0);
  }
  // The goals, reported beside the figures; only the size, which does not depend on the
  // machine's load, fails the check.
  out.goals = {
    firstFrameUnder1500Ms: out.firstFrameMs !== null && out.firstFrameMs < 1500,
    runFrameWorkMedianUnder8Ms: out.runFrameWorkMedianMs !== null && out.runFrameWorkMedianMs < 8,
    wasmDataUnder25MBCompressed: out.wasmDataGzipBytes === undefined ? null : out.wasmDataGzipBytes < 25e6,
  };
  figuresOut = out;
  fs.writeFileSync(path.join(outDir, "figures.json"), JSON.stringify(out, null, 2) + "\n");
  console.log(JSON.stringify({ figures: out }));
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

if (!summary) {
  console.error(exitCode === null ? "web check: no autoplay summary in time" : `web check: the game stopped (${exitCode}) without a summary`);
  process.exit(1);
}
const parsed = JSON.parse(summary);
const failed = Object.entries(parsed.steps || {}).filter(([, ok]) => ok !== true).map(([name]) => name);
if (parsed.autoplay !== "done" || failed.length) {
  console.error("web check: autoplay " + parsed.autoplay + (failed.length ? "; steps not true: " + failed.join(", ") : ""));
  process.exit(1);
}
if (figuresOut.goals.wasmDataUnder25MBCompressed === false) {
  console.error("web check: .wasm + .data exceed 25 MB compressed");
  process.exit(1);
}
const playerFailed = Object.entries(player || {}).filter(([, ok]) => ok !== true).map(([name]) => name);
if (!player || playerFailed.length) {
  console.error("web check: the player's game in the page failed at: " + (playerFailed.join(", ") || "its start"));
  process.exit(1);
}
const missing = ["login", "run", "result"].filter((name) => !shots[name]);
if (missing.length) {
  console.error("web check: no screenshot of " + missing.join(", "));
  process.exit(1);
}
process.exit(0);
