// Makes the page's images from a frame of the intro (a binary PPM, as web-preview writes
// it): the preview that a shared link shows (1200x630, the frame at 4:3 in the middle)
// and the icons (a square of the picture around its title). Each image is the frame's
// pixels averaged over the area each image pixel covers. Runs under node at build time:
//
//   node images.js FRAME.ppm OUTPUT_DIRECTORY
'use strict';

const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

function readPpm(file) {
  const data = fs.readFileSync(file);
  const header = data.toString('latin1', 0, 64).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  if (!header) throw new Error(file + ' is not a binary PPM');
  return { width: +header[1], height: +header[2], rgb: data.subarray(header[0].length) };
}

// The area of source [x0, x1) x [y0, y1) (in source pixels) resampled to w x h, each
// output pixel the mean of the source under it.
function resample(image, x0, y0, x1, y1, w, h) {
  const out = new Float64Array(w * h * 3);
  const weights = (from, to, n, size) => {
    const list = [];
    const step = (to - from) / n;
    for (let i = 0; i < n; ++i) {
      const a = from + i * step, b = a + step, parts = [];
      for (let s = Math.floor(a); s < Math.min(Math.ceil(b), size); ++s) {
        const cover = Math.min(b, s + 1) - Math.max(a, s);
        if (cover > 0) parts.push([s, cover / step]);
      }
      list.push(parts);
    }
    return list;
  };
  const across = weights(x0, x1, w, image.width), down = weights(y0, y1, h, image.height);
  for (let y = 0; y < h; ++y) {
    for (let x = 0; x < w; ++x) {
      const o = (y * w + x) * 3;
      for (const [sy, wy] of down[y]) {
        for (const [sx, wx] of across[x]) {
          const i = (sy * image.width + sx) * 3;
          for (let c = 0; c < 3; ++c) out[o + c] += image.rgb[i + c] * wx * wy;
        }
      }
    }
  }
  return { width: w, height: h, rgb: Uint8Array.from(out, (v) => Math.round(v)) };
}

// Puts `image` into a black canvas of w x h at (x, y).
function place(image, w, h, x, y) {
  const rgb = new Uint8Array(w * h * 3);
  for (let row = 0; row < image.height; ++row) {
    rgb.set(image.rgb.subarray(row * image.width * 3, (row + 1) * image.width * 3), ((y + row) * w + x) * 3);
  }
  return { width: w, height: h, rgb };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])), 0);
  return Buffer.concat([head, body, crc]);
}

function writePng(file, image) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(image.width, 0);
  header.writeUInt32BE(image.height, 4);
  header[8] = 8;  // bits per sample
  header[9] = 2;  // RGB
  const stride = image.width * 3;
  const rows = Buffer.alloc((stride + 1) * image.height);
  for (let y = 0; y < image.height; ++y) {
    rows[y * (stride + 1)] = 0;  // no filter
    rows.set(image.rgb.subarray(y * stride, (y + 1) * stride), y * (stride + 1) + 1);
  }
  const png = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                             chunk('IDAT', zlib.deflateSync(rows, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
  fs.writeFileSync(file, png);
}

const [frameFile, outDir] = process.argv.slice(2);
const frame = readPpm(frameFile);
// The preview: the frame at 4:3, 840x630, in the middle of 1200x630.
writePng(path.join(outDir, 'preview.png'), place(resample(frame, 0, 0, frame.width, frame.height, 840, 630),
                                                 1200, 630, 180, 0));
// The icons: a square as the screen shows it (its rows are 1.2 times as tall as its
// columns are wide), around the title at the top of the picture.
const side = frame.width * 200 / 320, rowsShown = side / 1.2, left = (frame.width - side) / 2;
for (const size of [32, 192, 512]) {
  writePng(path.join(outDir, 'icon-' + size + '.png'), resample(frame, left, 0, left + side, rowsShown, size, size));
}
