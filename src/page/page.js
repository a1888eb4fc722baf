// The page's own reader of the ASCII file it carries. It reads by the
// format's strict rules (skip to the header, groups of four characters, line
// ends ignored, stop at the end marker), then the size and checksum line
// after the end marker, and offers the bytes only when the size, the XXH3
// checksum and the line's own check all agree. It never runs or shows as
// markup anything the file carries: text goes in through textContent only.
"use strict";

// ---- XXH3, 64 bits, seed 0 ----
// The lengths up to 240 bytes and the final mixing are few operations, done
// on BigInt. The long input's stripe loop, where the time goes, works on
// 32-bit halves held in a Uint32Array, with 16-bit pieces for the products.

const XXH_SECRET = new Uint8Array([
  0xb8, 0xfe, 0x6c, 0x39, 0x23, 0xa4, 0x4b, 0xbe, 0x7c, 0x01, 0x81, 0x2c, 0xf7, 0x21, 0xad, 0x1c,
  0xde, 0xd4, 0x6d, 0xe9, 0x83, 0x90, 0x97, 0xdb, 0x72, 0x40, 0xa4, 0xa4, 0xb7, 0xb3, 0x67, 0x1f,
  0xcb, 0x79, 0xe6, 0x4e, 0xcc, 0xc0, 0xe5, 0x78, 0x82, 0x5a, 0xd0, 0x7d, 0xcc, 0xff, 0x72, 0x21,
  0xb8, 0x08, 0x46, 0x74, 0xf7, 0x43, 0x24, 0x8e, 0xe0, 0x35, 0x90, 0xe6, 0x81, 0x3a, 0x26, 0x4c,
  0x3c, 0x28, 0x52, 0xbb, 0x91, 0xc3, 0x00, 0xcb, 0x88, 0xd0, 0x65, 0x8b, 0x1b, 0x53, 0x2e, 0xa3,
  0x71, 0x64, 0x48, 0x97, 0xa2, 0x0d, 0xf9, 0x4e, 0x38, 0x19, 0xef, 0x46, 0xa9, 0xde, 0xac, 0xd8,
  0xa8, 0xfa, 0x76, 0x3f, 0xe3, 0x9c, 0x34, 0x3f, 0xf9, 0xdc, 0xbb, 0xc7, 0xc7, 0x0b, 0x4f, 0x1d,
  0x8a, 0x51, 0xe0, 0x4b, 0xcd, 0xb4, 0x59, 0x31, 0xc8, 0x9f, 0x7e, 0xc9, 0xd9, 0x78, 0x73, 0x64,
  0xea, 0xc5, 0xac, 0x83, 0x34, 0xd3, 0xeb, 0xc3, 0xc5, 0x81, 0xa0, 0xff, 0xfa, 0x13, 0x63, 0xeb,
  0x17, 0x0d, 0xdd, 0x51, 0xb7, 0xf0, 0xda, 0x49, 0xd3, 0x16, 0x55, 0x26, 0x29, 0xd4, 0x68, 0x9e,
  0x2b, 0x16, 0xbe, 0x58, 0x7d, 0x47, 0xa1, 0xfc, 0x8f, 0xf8, 0xb8, 0xd1, 0x7a, 0xd0, 0x31, 0xce,
  0x45, 0xcb, 0x3a, 0x8f, 0x95, 0x16, 0x04, 0x28, 0xaf, 0xd7, 0xfb, 0xca, 0xbb, 0x4b, 0x40, 0x7e,
]);

const MASK64 = (1n << 64n) - 1n;
const PRIME32_1 = 0x9e3779b1;
const PRIME32_2 = 0x85ebca77;
const PRIME32_3 = 0xc2b2ae3d;
const PRIME64_1 = 0x9e3779b185ebca87n;
const PRIME64_2 = 0xc2b2ae3d27d4eb4fn;
const PRIME64_3 = 0x165667b19e3779f9n;
const PRIME64_4 = 0x85ebca77c2b2ae63n;
const PRIME64_5 = 0x27d4eb2f165667c5n;
const PRIME_MX1 = 0x165667919e3779f9n;
const PRIME_MX2 = 0x9fb21c651e98df25n;
const STRIPE_LENGTH = 64;
const STRIPES_PER_BLOCK = (XXH_SECRET.length - STRIPE_LENGTH) / 8;
const BLOCK_LENGTH = STRIPE_LENGTH * STRIPES_PER_BLOCK;

function read32(bytes, at) {
  return (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;
}

function read64(bytes, at) {
  return BigInt(read32(bytes, at)) | (BigInt(read32(bytes, at + 4)) << 32n);
}

function multiply64(a, b) { return (a * b) & MASK64; }

function fold128(a, b) {
  const product = a * b;
  return (product & MASK64) ^ (product >> 64n);
}

function rotate_left64(x, r) { return ((x << BigInt(r)) | (x >> BigInt(64 - r))) & MASK64; }

function swap64(x) {
  let swapped = 0n;
  for (let i = 0; i < 8; i++) {
    swapped = (swapped << 8n) | (x & 0xffn);
    x >>= 8n;
  }
  return swapped;
}

function xxh64_avalanche(h) {
  h ^= h >> 33n;
  h = multiply64(h, PRIME64_2);
  h ^= h >> 29n;
  h = multiply64(h, PRIME64_3);
  return h ^ (h >> 32n);
}

function xxh3_avalanche(h) {
  h ^= h >> 37n;
  h = multiply64(h, PRIME_MX1);
  return h ^ (h >> 32n);
}

function rrmxmx(h, length) {
  h ^= rotate_left64(h, 49) ^ rotate_left64(h, 24);
  h = multiply64(h, PRIME_MX2);
  h ^= (h >> 35n) + BigInt(length);
  h = multiply64(h, PRIME_MX2);
  return h ^ (h >> 28n);
}

function mix16(bytes, at, secret_at) {
  return fold128(read64(bytes, at) ^ read64(XXH_SECRET, secret_at),
                 read64(bytes, at + 8) ^ read64(XXH_SECRET, secret_at + 8));
}

function hash_1_to_3(bytes, n) {
  const combined = ((bytes[0] << 16) | (bytes[n >> 1] << 24) | bytes[n - 1] | (n << 8)) >>> 0;
  const flip = BigInt((read32(XXH_SECRET, 0) ^ read32(XXH_SECRET, 4)) >>> 0);
  return xxh64_avalanche(BigInt(combined) ^ flip);
}

function hash_4_to_8(bytes, n) {
  const first = BigInt(read32(bytes, 0));
  const last = BigInt(read32(bytes, n - 4));
  const flip = read64(XXH_SECRET, 8) ^ read64(XXH_SECRET, 16);
  return rrmxmx((last + (first << 32n)) ^ flip, n);
}

function hash_9_to_16(bytes, n) {
  const low = read64(bytes, 0) ^ (read64(XXH_SECRET, 24) ^ read64(XXH_SECRET, 32));
  const high = read64(bytes, n - 8) ^ (read64(XXH_SECRET, 40) ^ read64(XXH_SECRET, 48));
  const acc = (BigInt(n) + swap64(low) + high + fold128(low, high)) & MASK64;
  return xxh3_avalanche(acc);
}

function hash_17_to_128(bytes, n) {
  let acc = multiply64(BigInt(n), PRIME64_1);
  const rounds = n > 96 ? 4 : n > 64 ? 3 : n > 32 ? 2 : 1;
  for (let i = rounds - 1; i >= 0; i--) {
    acc += mix16(bytes, 16 * i, 32 * i);
    acc += mix16(bytes, n - 16 * (i + 1), 32 * i + 16);
  }
  return xxh3_avalanche(acc & MASK64);
}

function hash_129_to_240(bytes, n) {
  let acc = multiply64(BigInt(n), PRIME64_1);
  const rounds = Math.floor(n / 16);
  for (let i = 0; i < 8; i++)
    acc += mix16(bytes, 16 * i, 16 * i);
  acc = xxh3_avalanche(acc & MASK64);
  for (let i = 8; i < rounds; i++)
    acc += mix16(bytes, 16 * i, 16 * (i - 8) + 3);
  acc += mix16(bytes, n - 16, 136 - 17);
  return xxh3_avalanche(acc & MASK64);
}

// The input's bytes as little-endian 32-bit words; the view itself where
// the platform is little-endian and the buffer allows, a copy otherwise.
const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

function words_of(bytes) {
  if (LITTLE_ENDIAN && bytes.byteOffset % 4 === 0)
    return new Uint32Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 4));
  const words = new Uint32Array(Math.floor(bytes.length / 4));
  for (let i = 0; i < words.length; i++)
    words[i] = read32(bytes, 4 * i);
  return words;
}

function secret_words(from, count) {
  const words = new Uint32Array(count);
  for (let i = 0; i < count; i++)
    words[i] = read32(XXH_SECRET, from + 4 * i);
  return words;
}

const SECRET_WORDS = secret_words(0, XXH_SECRET.length / 4);
const SCRAMBLE_WORDS = secret_words(XXH_SECRET.length - STRIPE_LENGTH, 16);
const LAST_STRIPE_WORDS = secret_words(XXH_SECRET.length - STRIPE_LENGTH - 7, 16);

// acc[lane] (two words, low first) += a * b, a and b 32-bit: the product
// by 16-bit pieces, each partial sum below 2^32, so no step leaves the
// integers that a double holds exactly.
function add_product(acc, lane, a, b) {
  const a0 = a & 0xffff, a1 = a >>> 16, b0 = b & 0xffff, b1 = b >>> 16;
  const low = a0 * b0;
  const middle = a1 * b0 + (low >>> 16);
  const cross = a0 * b1 + (middle & 0xffff);
  const high = a1 * b1 + (middle >>> 16) + (cross >>> 16);
  const sum = acc[2 * lane] + (((cross & 0xffff) * 65536 + (low & 0xffff)) >>> 0);
  acc[2 * lane] = sum;
  acc[2 * lane + 1] = acc[2 * lane + 1] + high + (sum > 0xffffffff ? 1 : 0);
}

// One stripe of 64 bytes at words[at..at+15] into the accumulators, with the
// secret's words from key[key_at] on.
function accumulate_stripe(acc, words, at, key, key_at) {
  for (let lane = 0; lane < 8; lane++) {
    const low = words[at + 2 * lane], high = words[at + 2 * lane + 1];
    const other = lane ^ 1;
    const sum = acc[2 * other] + low;
    acc[2 * other] = sum;
    acc[2 * other + 1] = acc[2 * other + 1] + high + (sum > 0xffffffff ? 1 : 0);
    add_product(acc, lane, (low ^ key[key_at + 2 * lane]) >>> 0, (high ^ key[key_at + 2 * lane + 1]) >>> 0);
  }
}

function scramble(acc) {
  for (let lane = 0; lane < 8; lane++) {
    const low = (acc[2 * lane] ^ (acc[2 * lane + 1] >>> 15) ^ SCRAMBLE_WORDS[2 * lane]) >>> 0;
    const high = (acc[2 * lane + 1] ^ SCRAMBLE_WORDS[2 * lane + 1]) >>> 0;
    acc[2 * lane] = 0;
    acc[2 * lane + 1] = Math.imul(high, PRIME32_1);
    add_product(acc, lane, low, PRIME32_1);
  }
}

function hash_long(bytes, n) {
  const acc = new Uint32Array(16);
  const start = [BigInt(PRIME32_3), PRIME64_1, PRIME64_2, PRIME64_3, PRIME64_4, BigInt(PRIME32_2), PRIME64_5,
                 BigInt(PRIME32_1)];
  for (let lane = 0; lane < 8; lane++) {
    acc[2 * lane] = Number(start[lane] & 0xffffffffn);
    acc[2 * lane + 1] = Number(start[lane] >> 32n);
  }
  const words = words_of(bytes);
  const blocks = Math.floor((n - 1) / BLOCK_LENGTH);
  for (let block = 0; block < blocks; block++) {
    const at = block * BLOCK_LENGTH / 4;
    for (let stripe = 0; stripe < STRIPES_PER_BLOCK; stripe++)
      accumulate_stripe(acc, words, at + stripe * 16, SECRET_WORDS, stripe * 2);
    scramble(acc);
  }
  const stripes = Math.floor((n - 1 - blocks * BLOCK_LENGTH) / STRIPE_LENGTH);
  for (let stripe = 0; stripe < stripes; stripe++)
    accumulate_stripe(acc, words, (blocks * BLOCK_LENGTH + stripe * STRIPE_LENGTH) / 4, SECRET_WORDS, stripe * 2);
  accumulate_stripe(acc, words_of(bytes.slice(n - STRIPE_LENGTH, n)), 0, LAST_STRIPE_WORDS, 0);

  let result = multiply64(BigInt(n), PRIME64_1);
  const lane64 = (lane) => BigInt(acc[2 * lane]) | (BigInt(acc[2 * lane + 1]) << 32n);
  for (let i = 0; i < 4; i++)
    result += fold128(lane64(2 * i) ^ read64(XXH_SECRET, 11 + 16 * i), lane64(2 * i + 1) ^ read64(XXH_SECRET, 11 + 16 * i + 8));
  return xxh3_avalanche(result & MASK64);
}

// XXH3-64 (seed 0) of a Uint8Array, as a BigInt.
function xxh3_64(bytes) {
  const n = bytes.length;
  if (n === 0)
    return xxh64_avalanche(read64(XXH_SECRET, 56) ^ read64(XXH_SECRET, 64));
  if (n <= 3)
    return hash_1_to_3(bytes, n);
  if (n <= 8)
    return hash_4_to_8(bytes, n);
  if (n <= 16)
    return hash_9_to_16(bytes, n);
  if (n <= 128)
    return hash_17_to_128(bytes, n);
  if (n <= 240)
    return hash_129_to_240(bytes, n);
  return hash_long(bytes, n);
}

// ---- The carried file ----
// `facts` are the format's constants as the program that wrote the page
// knows them: the header byte and its count, the alphabet, the end marker
// and the tag that begins the size and checksum line.

const HEX16 = /^[0-9a-f]{16}$/;
const HEX8 = /^[0-9a-f]{8}$/;
const DECIMAL = /^(0|[1-9][0-9]{0,19})$/;
const KEY = /^[a-z0-9-]+$/;
const VALUE = /^[\x21-\x7e]*$/;

function is_line_end(c) { return c === 10 || c === 13; }

function ascii_bytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++)
    bytes[i] = text.charCodeAt(i);
  return bytes;
}

function damage(what, at) { return { ok: false, what: what, at: at }; }

// The body from `from` up to the end marker: the bytes of its whole groups,
// padding included, and where the end marker stands; or the damage. A
// group of four alphabet characters in a row is taken at once; the rest
// (a group that a line end or the end marker cuts) one character at a time.
function decode_body(text, from, facts) {
  const base = facts.alphabet_base, size = facts.alphabet_size, end = facts.end;
  const bytes = new Uint8Array(new ArrayBuffer((Math.floor((text.length - from) / 4) * 3 + 3) & ~3));
  const outside = ~(size - 1);  // the alphabet's size is a power of two
  let group = 0, count = 0, out = 0, i = from;
  const last = text.length - 4;
  while (i <= last || i < text.length) {
    if (count === 0 && i <= last) {
      const a = text.charCodeAt(i) - base, b = text.charCodeAt(i + 1) - base;
      const c = text.charCodeAt(i + 2) - base, d = text.charCodeAt(i + 3) - base;
      if (((a | b | c | d) & outside) === 0) {
        const whole = (a << 18) | (b << 12) | (c << 6) | d;
        bytes[out] = whole >>> 16;
        bytes[out + 1] = whole >>> 8;
        bytes[out + 2] = whole;
        out += 3;
        i += 4;
        continue;
      }
    }
    const ch = text.charCodeAt(i);
    const v = ch - base;
    if (v >= 0 && v < size) {
      group = (group << 6) | v;
      if (++count === 4) {
        bytes[out] = group >>> 16;
        bytes[out + 1] = group >>> 8;
        bytes[out + 2] = group;
        out += 3;
        group = 0;
        count = 0;
      }
    } else if (ch === end) {
      return { ok: true, bytes: bytes.subarray(0, out), end_marker: i };
    } else if (!is_line_end(ch)) {
      return damage("a character that does not belong to the file's alphabet (code " + ch + ")", i);
    }
    i++;
  }
  return damage("the file ends before its end marker", text.length);
}

// " key=value" fields one after the other; null when they break the grammar
// or a key stands twice.
function parse_fields(text) {
  const fields = new Map();
  const order = [];
  if (text === "")
    return { fields: fields, order: order };
  if (text[0] !== " ")
    return null;
  for (const field of text.slice(1).split(" ")) {
    const equals = field.indexOf("=");
    if (equals <= 0)
      return null;
    const key = field.slice(0, equals), value = field.slice(equals + 1);
    if (!KEY.test(key) || !VALUE.test(value) || fields.has(key))
      return null;
    fields.set(key, value);
    order.push(key);
  }
  return { fields: fields, order: order };
}

function percent_decoded(text) {
  const bytes = [];
  for (let i = 0; i < text.length; i++) {
    if (text[i] !== "%") {
      bytes.push(text.charCodeAt(i));
      continue;
    }
    const hex = text.slice(i + 1, i + 3);
    if (!/^[0-9A-Fa-f]{2}$/.test(hex))
      return null;
    bytes.push(parseInt(hex, 16));
    i += 2;
  }
  return new Uint8Array(bytes);
}

function hex_of(n, digits) { return n.toString(16).padStart(digits, "0"); }

// The size and checksum line, without its line end; null when it is not one.
function parse_trailer(line, facts) {
  if (line.length + 1 > facts.trailer_max || !line.startsWith(facts.tag))
    return null;
  const match = /^size\x3d([0-9]+) xxh3\x3d([0-9a-f]+)(.*)$/.exec(line.slice(facts.tag.length));
  if (!match || !DECIMAL.test(match[1]) || !HEX16.test(match[2]))
    return null;
  const size = BigInt(match[1]);
  const parsed = parse_fields(match[3]);
  if (size > MASK64 || !parsed)
    return null;
  const trailer = { size: size, hash: match[2], fields: parsed.fields, name: null, check: "none" };
  if (parsed.fields.has("name")) {
    trailer.name = percent_decoded(parsed.fields.get("name"));
    if (!trailer.name)
      return null;
  }
  // The line's own check is its last field, over the text before it.
  if (parsed.fields.has("check")) {
    const check = parsed.fields.get("check");
    if (parsed.order[parsed.order.length - 1] !== "check" || !HEX8.test(check))
      return null;
    const covered = line.slice(line.indexOf("="), line.length - (" check\x3d".length + check.length));
    trailer.check = hex_of(xxh3_64(ascii_bytes(covered)) & 0xffffffffn, 8) === check ? "agrees" : "disagrees";
  }
  return trailer;
}

// The line that starts at `from` (past the line ends before it): its text,
// where it starts and whether a line end closes it.
function line_at(text, from) {
  while (from < text.length && is_line_end(text.charCodeAt(from)))
    from++;
  let to = from;
  while (to < text.length && !is_line_end(text.charCodeAt(to)))
    to++;
  return { text: text.slice(from, to), start: from, closed: to < text.length };
}

// Whether the file carries data from which the program can repair it:
// a field of the trailer line, or a section after it.
function carries_recovery(text, after, facts) {
  return text.indexOf(facts.tag + "recovery", after) >= 0;
}

// Reads the whole carried file: on success the bytes, the name and the
// trailer's other fields; otherwise what is damaged and where.
function read_carried_file(text, facts) {
  const header = String.fromCharCode(facts.header).repeat(facts.header_length);
  const at = text.indexOf(header);
  if (at < 0)
    return damage("its header is missing", null);
  const body = decode_body(text, at + facts.header_length, facts);
  if (!body.ok)
    return body;
  const line = line_at(text, body.end_marker + 1);
  const trailer = line.closed ? parse_trailer(line.text, facts) : null;
  if (!trailer) {
    const missing = !line.text.startsWith(facts.tag);
    return damage(missing ? "the size and checksum line after the end marker is missing"
                          : "the size and checksum line is damaged", line.start);
  }
  trailer.recovery = trailer.fields.has("recovery") || carries_recovery(text, line.start + line.text.length, facts);
  if (trailer.check === "disagrees")
    return Object.assign(damage("the size and checksum line is damaged (its own check disagrees)", line.start),
                         { recovery: trailer.recovery });
  const size = Number(trailer.size);
  const groups = Math.floor(size / 3) + 1;
  if (body.bytes.length !== groups * 3) {
    return Object.assign(damage("the body holds " + body.bytes.length / 3 + " groups of characters where its size of " +
                                size + " bytes needs " + groups, at), { recovery: trailer.recovery });
  }
  const bytes = body.bytes.subarray(0, size);
  let padding_is_zero = true;
  for (let i = size; i < body.bytes.length; i++)
    padding_is_zero = padding_is_zero && body.bytes[i] === 0;
  if (!padding_is_zero || hex_of(xxh3_64(bytes), 16) !== trailer.hash)
    return Object.assign(damage("its bytes do not match the checksum: a character of the body was changed", at),
                         { recovery: trailer.recovery, body_end: body.end_marker });
  return { ok: true, bytes: bytes, trailer: trailer };
}

// ---- The page ----

function line_and_column(text, at) {
  let line = 1, start = 0;
  for (let i = text.indexOf("\n"); i >= 0 && i < at; i = text.indexOf("\n", i + 1)) {
    line++;
    start = i + 1;
  }
  return { line: line, column: at - start + 1 };
}

function show(id, text) {
  const element = document.getElementById(id);
  element.textContent = text;
  element.hidden = false;
  return element;
}

function fact(label, value) {
  const list = document.getElementById("facts");
  const term = document.createElement("dt");
  term.textContent = label;
  const detail = document.createElement("dd");
  detail.textContent = value;
  list.append(term, detail);
  list.hidden = false;
}

function shown_size(n) {
  const units = [["GiB", 1073741824], ["MiB", 1048576], ["KiB", 1024]];
  const exact = n.toLocaleString("en-US") + (n === 1 ? " byte" : " bytes");
  for (const [unit, bytes] of units) {
    if (n >= bytes)
      return exact + " (" + (n / bytes).toFixed(1) + " " + unit + ")";
  }
  return exact;
}

function name_text(bytes) {
  return bytes ? new TextDecoder("utf-8").decode(bytes) : "";
}

// A part of a split file: its place in the whole, from the trailer's fields.
function part_of(fields) {
  const keys = ["part", "parts", "offset", "whole-size"];
  if (!keys.every((key) => fields.has(key) && DECIMAL.test(fields.get(key))))
    return null;
  return { number: Number(fields.get("part")), count: Number(fields.get("parts")),
           offset: Number(fields.get("offset")), whole_size: Number(fields.get("whole-size")) };
}

// Parts are numbered in three digits, or as many as their count needs.
function part_suffix(part) {
  return String(part.number).padStart(Math.max(3, String(part.count).length), "0");
}

function offer_download(bytes, file_name, label) {
  const button = show("save", label);
  button.addEventListener("click", () => {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    link.download = file_name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  });
}

function show_whole(result) {
  const name = name_text(result.trailer.name);
  const file_name = name || "file";
  document.title = (name || "A file") + ": ready to save";
  show("title", name || "A file without a name");
  show("status", "The checksum passed: these are exactly the bytes that were sent.").className = "good";
  fact("Name", name || "(none carried; it is saved as \u201cfile\u201d)");
  fact("Size", shown_size(result.bytes.length));
  fact("Check", "size and XXH3 checksum agree");
  offer_download(result.bytes, file_name, "Save " + file_name);
}

function show_part(result, part) {
  const name = name_text(result.trailer.name) || "file";
  const last = part.offset + result.bytes.length;
  document.title = name + ": part " + part.number + " of " + part.count;
  show("title", name + ", part " + part.number + " of " + part.count);
  show("status", "The checksum of this part passed.").className = "good";
  fact("Part", part.number + " of " + part.count);
  fact("Size", shown_size(result.bytes.length));
  fact("Place", "bytes " + part.offset.toLocaleString("en-US") + " to " + last.toLocaleString("en-US") + " of " +
       shown_size(part.whole_size));
  show("part", "The whole " + name + " is parts 1 to " + part.count + " of this set, each a page like this one. " +
       "asciiconv-batch -d joins them into the whole file and checks it: asciiconv-batch -d -N PAGE... " +
       "Saved one after the other in their order, the parts' bytes are the whole file too.");
  offer_download(result.bytes, name + "." + part_suffix(part), "Save part " + part.number);
}

function show_damage(result, text, first_line) {
  document.title = "Damaged file";
  show("title", "This page is damaged");
  let where = "";
  if (result.at !== null) {
    const place = line_and_column(text, result.at);
    where = " It is at line " + (first_line + place.line - 1) + ", column " + place.column + " of this page's source.";
  }
  show("status", "The file in this page is damaged: " + result.what + "." + where + " Nothing can be saved from it. If it came through mail or a chat, asciiconv-batch -d may still read it.")
    .className = "bad";
  if (result.recovery)
    show("part", "It carries recovery data: asciiconv-batch -d can repair it.");
}

function show_page() {
  const started = performance.now();
  const element = document.getElementById("carried-file");
  const facts = JSON.parse(document.getElementById("format-facts").textContent);
  const text = element.textContent;
  const result = read_carried_file(text, facts);
  document.documentElement.dataset.readMilliseconds = String(performance.now() - started);
  if (!result.ok) {
    show_damage(result, text, Number(element.dataset.line));
  } else {
    const part = part_of(result.trailer.fields);
    if (part)
      show_part(result, part);
    else
      show_whole(result);
  }
  document.documentElement.dataset.state = result.ok ? "checked" : "damaged";
}

if (typeof document !== "undefined")
  show_page();
