// Writes the browser's first copy of a sprite sheet or a bitmap font's atlas,
// as its QOI twin: the same size and catalogue, with only what the first
// screen draws kept and every other pixel clear, so it sends in a fraction of
// the whole's bytes (the whole arrives after the first frame and replaces it).
//   node cut-sheet.mjs PICTURE.png CATALOGUE.json OUT.qoi DUMP.json...
// The DUMPs are `holdfast --headless` dumps of the first screen. A sheet's
// frame is kept when a drawn object names it, and so are its siblings in a
// sequence or a button's other state ("role_3" keeps every "role_N",
// "button_play1" every "button_playN"); a font's glyph when it is a digit or
// in a drawn text. The picture is an 8-bit RGBA PNG, as the asset generator
// writes it.
import { readFileSync, writeFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

const [sheetPath, cataloguePath, outPath, ...dumps] = process.argv.slice(2);
if (!dumps.length) {
  console.error('usage: cut-sheet.mjs PICTURE.png CATALOGUE.json OUT.qoi DUMP.json...');
  process.exit(2);
}

const catalogue = JSON.parse(readFileSync(cataloguePath, 'utf8'));
const drawn = [];
const walk = (node) => {
  if (node.name && node.kind !== 'group' && node.isVisible !== false) drawn.push(node);
  for (const c of node.children || []) walk(c);
};
for (const d of dumps) walk(JSON.parse(readFileSync(d, 'utf8')).display);

// The rectangles kept, with a name each for the summary line.
let kept;
if (catalogue.glyphs) {
  // A bitmap font's atlas: the digits (scores change) and every character
  // of the texts drawn.
  const chars = new Set('0123456789');
  for (const n of drawn) if (n.kind === 'bitmapText') for (const c of n.name) chars.add(c);
  kept = catalogue.glyphs.filter((g) => chars.has(g.char)).map((g) => ({ ...g, name: g.char }));
} else {
  // "role_3" -> "role_", "button_play1" -> "button_play", "bg_menu" -> itself.
  const family = (name) => name.replace(/\d+$/, '');
  const families = new Set(drawn.map((n) => family(n.name)));
  const index = catalogue.frameIndex;
  kept = Object.keys(index).filter((n) => families.has(family(n)))
    .map((n) => ({ ...catalogue.sheet.frames[index[n] - 1], name: n }));
}
const total = catalogue.glyphs ? catalogue.glyphs.length : catalogue.sheet.frames.length;

// PNG in: the chunks, IHDR's size, the inflated rows unfiltered.
const png = readFileSync(sheetPath);
let pos = 8, width = 0, height = 0;
const idat = [];
while (pos < png.length) {
  const len = png.readUInt32BE(pos);
  const type = png.toString('latin1', pos + 4, pos + 8);
  const body = png.subarray(pos + 8, pos + 8 + len);
  if (type === 'IHDR') {
    width = body.readUInt32BE(0);
    height = body.readUInt32BE(4);
    if (body[8] !== 8 || body[9] !== 6 || body[12] !== 0) throw new Error(`${sheetPath}: not 8-bit RGBA, non-interlaced`);
  } else if (type === 'IDAT') idat.push(body);
  pos += 12 + len;
}
const raw = inflateSync(Buffer.concat(idat));
const stride = width * 4;
const px = Buffer.alloc(stride * height);
for (let y = 0; y < height; y++) {
  const f = raw[y * (stride + 1)];
  const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
  const row = px.subarray(y * stride, (y + 1) * stride);
  const up = y > 0 ? px.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
  for (let i = 0; i < stride; i++) {
    const a = i >= 4 ? row[i - 4] : 0, b = up[i], c = i >= 4 ? up[i - 4] : 0;
    let v = src[i];
    if (f === 1) v += a;
    else if (f === 2) v += b;
    else if (f === 3) v += (a + b) >> 1;
    else if (f === 4) {
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    row[i] = v & 255;
  }
}

// Everything clear but the kept frames' rectangles.
const out = Buffer.alloc(stride * height);
for (const fr of kept) {
  for (let y = fr.y; y < fr.y + fr.height && y < height; y++) {
    px.copy(out, y * stride + fr.x * 4, y * stride + fr.x * 4, y * stride + Math.min(width, fr.x + fr.width) * 4);
  }
}

// QOI out: quick to decode, and its runs of clear pixels cost next to nothing.
const bytes = [];
const u32 = (v) => bytes.push((v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255);
bytes.push(113, 111, 105, 102);
u32(width);
u32(height);
bytes.push(4, 0);
const seen = new Uint32Array(64);
let pr = 0, pg = 0, pb = 0, pa = 255, run = 0;
for (let i = 0; i < out.length; i += 4) {
  const r = out[i], g = out[i + 1], b = out[i + 2], a = out[i + 3];
  if (r === pr && g === pg && b === pb && a === pa) {
    if (++run === 62) { bytes.push(0xc0 | 61); run = 0; }
    continue;
  }
  if (run) { bytes.push(0xc0 | (run - 1)); run = 0; }
  const h = (r * 3 + g * 5 + b * 7 + a * 11) % 64, v = ((r << 24) | (g << 16) | (b << 8) | a) >>> 0;
  if (seen[h] === v) bytes.push(h);
  else {
    seen[h] = v;
    // Differences wrap around, as the format has them.
    const wrap = (d) => ((d + 128 + 256) & 255) - 128;
    const vr = wrap(r - pr), vg = wrap(g - pg), vb = wrap(b - pb);
    if (a !== pa) bytes.push(0xff, r, g, b, a);
    else if (vr >= -2 && vr <= 1 && vg >= -2 && vg <= 1 && vb >= -2 && vb <= 1) {
      bytes.push(0x40 | ((vr + 2) << 4) | ((vg + 2) << 2) | (vb + 2));
    } else if (vg >= -32 && vg <= 31 && vr - vg >= -8 && vr - vg <= 7 && vb - vg >= -8 && vb - vg <= 7) {
      bytes.push(0x80 | (vg + 32), ((vr - vg + 8) << 4) | (vb - vg + 8));
    } else bytes.push(0xfe, r, g, b);
  }
  pr = r; pg = g; pb = b; pa = a;
}
if (run) bytes.push(0xc0 | (run - 1));
bytes.push(0, 0, 0, 0, 0, 0, 0, 1);
writeFileSync(outPath, Buffer.from(bytes));
console.log(`cut-sheet: ${outPath}: ${kept.length} of ${total} kept: ${kept.map((k) => k.name).join(' ')}`);
