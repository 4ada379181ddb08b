// Writes the browser's first copy of a sprite sheet: the same size and
// catalogue, with only the frames the first screen draws kept and every other
// pixel clear, so it compresses to a fraction of the whole sheet (which
// arrives after the first frame and replaces it).
//   node cut-sheet.mjs SHEET.png CATALOGUE.json OUT.png DUMP.json...
// The DUMPs are `holdfast --headless` dumps of the first screen; a frame is
// kept when a drawn object names it, and so are its siblings in a sequence or
// a button's other state ("role_3" keeps every "role_N", "button_play1"
// every "button_playN"). The sheet is an 8-bit RGBA PNG, as the asset
// generator writes it.
import { readFileSync, writeFileSync } from 'node:fs';
import { inflateSync, deflateSync } from 'node:zlib';

const [sheetPath, cataloguePath, outPath, ...dumps] = process.argv.slice(2);
if (!dumps.length) {
  console.error('usage: cut-sheet.mjs SHEET.png CATALOGUE.json OUT.png DUMP.json...');
  process.exit(2);
}

const catalogue = JSON.parse(readFileSync(cataloguePath, 'utf8'));
const frames = catalogue.sheet.frames;
const index = catalogue.frameIndex;

// "role_3" -> "role_", "button_play1" -> "button_play", "bg_menu" -> itself.
const family = (name) => name.replace(/\d+$/, '');
const families = new Set();
const walk = (node) => {
  if (node.name && node.kind !== 'group' && node.isVisible !== false) families.add(family(node.name));
  for (const c of node.children || []) walk(c);
};
for (const d of dumps) walk(JSON.parse(readFileSync(d, 'utf8')).display);
const kept = Object.keys(index).filter((n) => families.has(family(n)));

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
for (const name of kept) {
  const fr = frames[index[name] - 1];
  for (let y = fr.y; y < fr.y + fr.height && y < height; y++) {
    px.copy(out, y * stride + fr.x * 4, y * stride + fr.x * 4, y * stride + Math.min(width, fr.x + fr.width) * 4);
  }
}

// PNG out (unfiltered rows; optipng packs it tighter afterwards).
const rows = Buffer.alloc((stride + 1) * height);
for (let y = 0; y < height; y++) out.copy(rows, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, body) => {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, tail]);
};
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(width, 0);
ihdr.writeUInt32BE(height, 4);
ihdr[8] = 8;
ihdr[9] = 6;
writeFileSync(outPath, Buffer.concat([png.subarray(0, 8), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(rows, { level: 9 })),
  chunk('IEND', Buffer.alloc(0))]));
console.log(`cut-sheet: ${kept.length} of ${Object.keys(index).length} frames kept: ${kept.join(' ')}`);
