// The pages of asciiconv-batch --html in a real browser: Debian's
// chromium-headless-shell, driven by puppeteer-core, each case with a
// browser of its own (a fresh profile) that no request may leave file:// in.
//
//   node page_cases.js CASE BATCH_PROGRAM WORK_DIRECTORY
//
// The screenshots are kept in WORK_DIRECTORY. A case that cannot run here
// (no browser, no node_modules) says why and exits with 77, which ctest
// counts as skipped.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { pathToFileURL } = require("url");
const { execFileSync } = require("child_process");

const BROWSER = "/usr/bin/chromium-headless-shell";
const SKIPPED = 77;

function skip(reason) {
  console.log("SKIPPED: " + reason);
  process.exit(SKIPPED);
}

if (!fs.existsSync(BROWSER))
  skip(BROWSER + " is missing (apt-get install chromium-headless-shell)");
let puppeteer;
try {
  puppeteer = require("puppeteer-core");
} catch (error) {
  skip("puppeteer-core is not installed (npm ci in tests/browser)");
}

const [case_name, batch_program, work] = process.argv.slice(2);

function fail(message) {
  throw new Error(message);
}

function expect(condition, message) {
  if (!condition)
    fail(message);
}

// Bytes of every value, in no simple pattern.
function bytes_of_size(n, seed) {
  const bytes = Buffer.alloc(n);
  let state = seed >>> 0;
  for (let i = 0; i < n; i++) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    bytes[i] = state >>> 24;
  }
  return bytes;
}

function run_batch(args, directory) {
  return execFileSync(batch_program, args, { cwd: directory, stdio: ["ignore", "pipe", "pipe"] });
}

// A browser of its own for one page: a fresh profile, downloads into a
// directory of their own, every request but the page's own refused and noted.
async function open_page(page_file, width) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "asciiconv-profile-"));
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "asciiconv-downloads-"));
  const args = ["--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-default-apps"];
  if (process.getuid && process.getuid() === 0)
    args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: BROWSER, headless: "shell", userDataDir: profile, args: args });
  const page = await browser.newPage();
  await page.setViewport({ width: width, height: 800 });
  const url = pathToFileURL(page_file).href;  // a blank in the path is %20 in the URL the browser asks for
  const refused = [];
  const errors = [];
  page.on("console", (message) => {
    if (message.type() === "error")
      errors.push(message.text());
  });
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    if (request.url() === url) {
      request.continue();
    } else {
      refused.push(request.url());
      request.abort();
    }
  });
  const session = await browser.target().createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
  await page.goto(url, { waitUntil: "load" });
  await page.waitForFunction(() => document.documentElement.dataset.state !== undefined, { timeout: 60000 });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(downloads, { recursive: true, force: true });
  };
  return { browser, page, downloads, refused, errors, close };
}

async function page_state(opened) {
  return opened.page.evaluate(() => ({
    state: document.documentElement.dataset.state,
    text: document.body.innerText,
    button: document.getElementById("save").hidden ? null : document.getElementById("save").textContent,
  }));
}

// The one file that the button saves, once its download has ended.
async function saved_file(opened) {
  await opened.page.click("#save");
  const deadline = Date.now() + 60000;
  for (;;) {
    const names = fs.readdirSync(opened.downloads);
    if (names.length === 1 && !names[0].endsWith(".crdownload"))
      return { name: names[0], bytes: fs.readFileSync(path.join(opened.downloads, names[0])) };
    expect(Date.now() < deadline, "no download ended; in the directory: " + names.join(", "));
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function expect_no_requests(opened) {
  expect(opened.refused.length === 0, "requests left file://: " + opened.refused.join(", "));
  expect(opened.errors.length === 0, "errors in the page: " + opened.errors.join("; "));
}

function shown_count(n) { return n.toLocaleString("en-US"); }

// A directory of the case's own under WORK_DIRECTORY, gone when `use` ends.
async function in_directory(prefix, use) {
  const directory = fs.mkdtempSync(path.join(work, prefix));
  try {
    await use(directory);
  } finally {
    fs.rmSync(directory, { recursive: true, force: true });
  }
}

// A file made into a page, opened, checked and saved exact under its name.
async function saved_exact(file_name, bytes, screenshots, layout = []) {
  await in_directory("page-", async (directory) => {
    fs.writeFileSync(path.join(directory, file_name), bytes);
    run_batch(["--html", ...layout, "-o", "page.html", file_name], directory);
    const opened = await open_page(path.join(directory, "page.html"), 1280);
    try {
      const shown = await page_state(opened);
      expect(shown.state === "checked", "the page did not check the file: " + shown.text);
      expect(shown.text.includes(file_name), "the page does not show the name " + file_name);
      expect(shown.text.includes(shown_count(bytes.length) + (bytes.length === 1 ? " byte" : " bytes")),
             "the page does not show the size " + bytes.length);
      expect(/checksum passed/.test(shown.text), "the page does not say that the check passed");
      expect(shown.button !== null, "the page offers no button");
      for (const [width, shot] of screenshots) {
        await opened.page.setViewport({ width: width, height: 800 });
        await opened.page.screenshot({ path: path.join(work, shot) });
        const overflows = await opened.page.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
        expect(!overflows, "the page is wider than " + width + " px");
      }
      const saved = await saved_file(opened);
      expect(saved.name === file_name, "saved as " + saved.name + ", not " + file_name);
      expect(Buffer.compare(saved.bytes, bytes) === 0,
             "the saved bytes differ (" + saved.bytes.length + " bytes, not " + bytes.length + ")");
      expect_no_requests(opened);
    } finally {
      await opened.close();
    }
  });
}

// Each damage of a page, in a browser of its own: the page says that it is
// damaged and where, offers no button, and nothing is saved.
async function damaged_pages() {
  await in_directory("damaged-", async (directory) => {
    fs.writeFileSync(path.join(directory, "report.pdf"), bytes_of_size(20000, 7));
    run_batch(["--html", "-w", "76", "-o", "good.html", "report.pdf"], directory);
    const good = fs.readFileSync(path.join(directory, "good.html"), "latin1");
    const header = good.indexOf("\x02\x02\x02\x02\x02") + 5;
    const body_line = good.slice(0, header + 400).split("\n").length;
    const end = good.indexOf("\x04");
    const swap = (text, at, c) => text.slice(0, at) + c + text.slice(at + 1);
    const damages = [
      { name: "a changed character", text: swap(good, header + 400, good[header + 400] === "A" ? "B" : "A"),
        says: /do not match the checksum/ },
      { name: "a character outside the alphabet", text: swap(good, header + 400, "~"),
        says: new RegExp("line " + body_line + ", column") },
      { name: "a lost line", text: good.slice(0, header + 77) + good.slice(header + 77 + 77),
        says: /groups of characters/ },
      { name: "no end marker", text: swap(good, end, "0"), says: /does not belong to the file's alphabet/ },
      { name: "a changed size", text: good.replace(/size\x3d20000 /, "size\x3d20001 "), says: /(check disagrees|groups)/ },
    ];
    for (const damage of damages) {
      const file = path.join(directory, "damaged.html");
      fs.writeFileSync(file, damage.text, "latin1");
      const opened = await open_page(file, 1280);
      try {
        const shown = await page_state(opened);
        expect(shown.state === "damaged", damage.name + ": the page did not say it is damaged: " + shown.text);
        expect(/damaged/.test(shown.text) && damage.says.test(shown.text), damage.name + ": the page says " + shown.text);
        expect(shown.button === null, damage.name + ": the page offers a button");
        await opened.page.keyboard.press("Enter");
        await new Promise((resolve) => setTimeout(resolve, 300));
        expect(fs.readdirSync(opened.downloads).length === 0, damage.name + ": something was saved");
        if (damage.name === "a character outside the alphabet")
          await opened.page.screenshot({ path: path.join(work, "damaged-1280x800.png") });
        expect_no_requests(opened);
      } finally {
        await opened.close();
      }
    }
  });
}

// The pages of a split file: each says which part of how many it is, and
// saves its own slice.
async function split_pages() {
  await in_directory("split-", async (directory) => {
    const whole = bytes_of_size(200000, 11);
    fs.writeFileSync(path.join(directory, "backup.tar"), whole);
    run_batch(["--html", "--split", "100K", "backup.tar"], directory);
    const pages = fs.readdirSync(directory).filter((name) => name.endsWith(".html")).sort();
    // Each page of 100 KiB holds the page itself and less than 75 KB of the file.
    expect(pages.length === 4, "the split wrote " + pages.join(", "));
    let offset = 0;
    for (let i = 0; i < pages.length; i++) {
      const opened = await open_page(path.join(directory, pages[i]), 375);
      try {
        const shown = await page_state(opened);
        expect(shown.state === "checked", pages[i] + ": " + shown.text);
        expect(shown.text.includes("part " + (i + 1) + " of " + pages.length), pages[i] + " does not say which part it is");
        expect(shown.text.includes("parts 1 to " + pages.length), pages[i] + " does not say which parts make the whole");
        const saved = await saved_file(opened);
        const slice = whole.subarray(offset, offset + saved.bytes.length);
        expect(saved.name === "backup.tar.00" + (i + 1), "part saved as " + saved.name);
        expect(saved.bytes.length > 0 && Buffer.compare(saved.bytes, slice) === 0, pages[i] + ": the slice differs");
        offset += saved.bytes.length;
        expect_no_requests(opened);
      } finally {
        await opened.close();
      }
    }
    expect(offset === whole.length, "the parts hold " + offset + " of " + whole.length + " bytes");
  });
}

const CASES = {
  "empty": () => saved_exact("empty.bin", Buffer.alloc(0), []),
  "one-byte": () => saved_exact("one.bin", Buffer.from([0]), []),
  "text": () => saved_exact("notes from the meeting.txt",
                            Buffer.from("Notes\r\n\tcaf\u00e9 <b>bold</b> </script> <!-- x -->\n".repeat(40)),
                            [[1280, "page-1280x800.png"], [375, "page-375x800.png"]]),
  "100-kb": () => saved_exact("photo.jpg", bytes_of_size(100000, 3), []),
  "5-mib": () => saved_exact("archive.tar.xz", bytes_of_size(5 * 1024 * 1024, 5), []),
  // The browser reads CR and CRLF as LF, inside the file's element too.
  "carriage-returns": async () => {
    await saved_exact("cr.bin", bytes_of_size(30000, 13), [], ["--line-end=cr"]);
    await saved_exact("crlf.bin", bytes_of_size(30000, 17), [], ["--line-end=crlf", "-w", "76"]);
  },
  "damaged": damaged_pages,
  "split": split_pages,
};

if (!CASES[case_name]) {
  console.error("unknown case " + case_name + "; the cases are " + Object.keys(CASES).join(", "));
  process.exit(2);
}
fs.mkdirSync(work, { recursive: true });
CASES[case_name]().then(() => {
  console.log(case_name + ": passed");
}, (error) => {
  console.error(case_name + ": " + error.message);
  process.exit(1);
});
