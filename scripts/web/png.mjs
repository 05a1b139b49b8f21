// Reads the 8-bit RGB and RGBA PNG files chromium's screenshots are, with Node's own zlib.
import { inflateSync } from 'node:zlib';

export function decodePng(buf) {
  if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG file');
  let pos = 8, width = 0, height = 0, colorType = 0, bitDepth = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('ascii', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      bitDepth = data[8];
      colorType = data[9];
      if (data[12] !== 0) throw new Error('interlaced PNG files are not read here');
    } else if (type === 'IDAT') idat.push(data);
    else if (type === 'IEND') break;
    pos += 12 + len;
  }
  if (bitDepth !== 8 || (colorType !== 2 && colorType !== 6)) throw new Error(`PNG kind ${colorType}/${bitDepth} is not read here`);
  const bpp = colorType === 6 ? 4 : 3;
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * bpp;
  const out = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? line[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      let p;
      switch (f) {
        case 0: p = 0; break;
        case 1: p = a; break;
        case 2: p = b; break;
        case 3: p = (a + b) >> 1; break;
        case 4: {
          const pa = Math.abs(b - c), pb = Math.abs(a - c), pc = Math.abs(a + b - 2 * c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw new Error(`bad PNG filter ${f}`);
      }
      line[i] = (line[i] + p) & 255;
    }
    for (let x = 0; x < width; x++) {
      out[(y * width + x) * 4] = line[x * bpp];
      out[(y * width + x) * 4 + 1] = line[x * bpp + 1];
      out[(y * width + x) * 4 + 2] = line[x * bpp + 2];
      out[(y * width + x) * 4 + 3] = bpp === 4 ? line[x * bpp + 3] : 255;
    }
    prev = line;
  }
  return { width, height, data: out };
}

// Mean colour, the spread of brightness and the share of strongly coloured pixels
// (the city is mostly grey; bikes and riders are not) over a rectangle (image pixels).
export function regionStats(img, x0, y0, w, h) {
  let n = 0, r = 0, g = 0, b = 0, sum = 0, sum2 = 0, coloured = 0;
  for (let y = Math.max(0, Math.floor(y0)); y < Math.min(img.height, Math.floor(y0 + h)); y++)
    for (let x = Math.max(0, Math.floor(x0)); x < Math.min(img.width, Math.floor(x0 + w)); x++) {
      const i = (y * img.width + x) * 4;
      const l = 0.299 * img.data[i] + 0.587 * img.data[i + 1] + 0.114 * img.data[i + 2];
      r += img.data[i]; g += img.data[i + 1]; b += img.data[i + 2];
      sum += l; sum2 += l * l; n++;
      const hi = Math.max(img.data[i], img.data[i + 1], img.data[i + 2]), lo = Math.min(img.data[i], img.data[i + 1], img.data[i + 2]);
      if (hi - lo > 60) coloured++;
    }
  if (!n) return { r: 0, g: 0, b: 0, spread: 0, coloured: 0 };
  const mean = sum / n;
  return { r: r / n, g: g / n, b: b / n, spread: Math.sqrt(Math.max(0, sum2 / n - mean * mean)), coloured: coloured / n };
}
