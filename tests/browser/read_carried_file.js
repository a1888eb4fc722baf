// Reads an ASCII file's text with the page's own reader, as the page does,
// and prints what it found as one line of JSON: ok, and the size, the name
// and whether the trailer line's check agreed, or what is damaged and
// whether the file carries recovery data.
//
//   node read_carried_file.js PAGE_SCRIPT FACTS_JSON TEXT_FILE
"use strict";
const fs = require("fs");
const vm = require("vm");

const [script, facts, text] = process.argv.slice(2);
const context = vm.createContext({ TextDecoder });
vm.runInContext(fs.readFileSync(script, "utf8"), context, { filename: script });
const result = context.read_carried_file(fs.readFileSync(text, "latin1"), JSON.parse(fs.readFileSync(facts, "utf8")));
const shown = result.ok
  ? { ok: true, size: result.bytes.length, name: context.name_text(result.trailer.name), check: result.trailer.check }
  : { ok: false, what: result.what, recovery: Boolean(result.recovery) };
process.stdout.write(JSON.stringify(shown) + "\n");
