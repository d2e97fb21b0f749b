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
  const runWork = figures.frames.filter(([screen]) => screen === "EndlessGamingUI").map(([, ms]) => ms);
  const allWork = figures.frames.map(([, ms]) => ms);
  const out = {
    firstFrameMs: figures.firstFrameMs === null ? null : Math.round(figures.firstFrameMs),
    runFrames: runWork.length,
    runFrameWorkMedianMs: median(runWork),
    runFrameWorkP95Ms: runWork.length ? [...runWork].sort((a, b) => a - b)[Math.floor(runWork.length * 0.95)] : null,
    allFrames: allWork.length,
    frameWorkMedianMs: median(allWork),
    exitCode,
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
const missing = ["login", "run", "result"].filter((name) => !shots[name]);
if (missing.length) {
  console.error("web check: no screenshot of " + missing.join(", "));
  process.exit(1);
}
process.exit(0);
