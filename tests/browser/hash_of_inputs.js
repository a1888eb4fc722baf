// Prints the XXH3-64 that the page's script computes for each input, one
// line per input: 16 hex digits for the input in a buffer of its own, a
// blank, and 16 for the same bytes read where they stand in the file (at any
// alignment, which the script reads another way). The inputs stand one after the other in
// one file; their sizes, one per line, in another.
//
//   node hash_of_inputs.js PAGE_SCRIPT INPUTS SIZES
"use strict";
const fs = require("fs");
const vm = require("vm");

const [script, inputs, sizes] = process.argv.slice(2);
const context = vm.createContext({ TextDecoder });
vm.runInContext(fs.readFileSync(script, "utf8"), context, { filename: script });
const bytes = new Uint8Array(fs.readFileSync(inputs));
let at = 0;
const lines = [];
for (const size of fs.readFileSync(sizes, "utf8").split("\n").filter((line) => line !== "").map(Number)) {
  const own = new Uint8Array(bytes.subarray(at, at + size));
  const hex = (input) => context.xxh3_64(input).toString(16).padStart(16, "0");
  lines.push(hex(own) + " " + hex(bytes.subarray(at, at + size)));
  at += size;
}
process.stdout.write(lines.join("\n") + "\n");
