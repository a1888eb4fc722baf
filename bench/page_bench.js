// How fast a page of asciiconv-batch --html takes its file out of itself in
// headless Chromium: the page times its own reading (the text of the file's
// element, the body decoded, the size, the checksum and the trailer line
// checked) and the benchmark reports it as megabytes of the file a second.
// Each run opens the page in a browser of its own.
//
//   node bench/page_bench.js BATCH_PROGRAM [MIB] [RUNS]
//
// Needs Debian's chromium-headless-shell and `npm ci` in tests/browser.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { pathToFileURL } = require("url");
const crypto = require("crypto");
const { execFileSync } = require("child_process");
const puppeteer = require(path.join(__dirname, "..", "tests", "browser", "node_modules", "puppeteer-core"));

const BROWSER = "/usr/bin/chromium-headless-shell";
const [batch, mib = "64", runs = "5"] = process.argv.slice(2);

async function one_run(page_file) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "asciiconv-bench-profile-"));
  const args = process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [];
  const browser = await puppeteer.launch({ executablePath: BROWSER, headless: "shell", userDataDir: profile, args });
  try {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(page_file).href, { waitUntil: "load", timeout: 300000 });
    await page.waitForFunction(() => document.documentElement.dataset.state !== undefined, { timeout: 300000 });
    const state = await page.evaluate(() => document.documentElement.dataset.state);
    if (state !== "checked")
      throw new Error("the page says " + state);
    return Number(await page.evaluate(() => document.documentElement.dataset.readMilliseconds));
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

async function main() {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), "asciiconv-bench-"));
  try {
    const bytes = Number(mib) * 1024 * 1024;
    fs.writeFileSync(path.join(directory, "data.bin"), crypto.randomBytes(bytes));
    execFileSync(batch, ["--html", "-o", path.join(directory, "data.html"), path.join(directory, "data.bin")]);
    const page_bytes = fs.statSync(path.join(directory, "data.html")).size;
    const times = [];
    for (let i = 0; i < Number(runs); i++)
      times.push(await one_run(path.join(directory, "data.html")));
    times.sort((a, b) => a - b);
    const rate = (ms) => (bytes / 1e6 / (ms / 1000)).toFixed(0);
    console.log(`file ${bytes} bytes, page ${page_bytes} bytes, ${times.length} runs`);
    console.log(`read and checked in ${times[0].toFixed(0)} ms at best, ${times[times.length >> 1].toFixed(0)} ms ` +
                `median: ${rate(times[0])} MB/s at best, ${rate(times[times.length >> 1])} MB/s median ` +
                `(of the file's bytes; ${(page_bytes / bytes).toFixed(2)} page bytes each)`);
  } finally {
    fs.rmSync(directory, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
