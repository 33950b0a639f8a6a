// The test scene: a 480 x 200 picture with bright points on a dark ground, and
// its distance layer: near on the left, far on the right, and a block at
// distance 128 whose pixels the focus pick aims at.
import fs from "node:fs";
import path from "node:path";
import { encodePng } from "./png.mjs";

export const W = 480, H = 200;
export const BLOCK = { left: 200, top: 60, right: 240, bottom: 100, depth: 128 };

export function depthAt(x, y) {
  if (x >= BLOCK.left && x < BLOCK.right && y >= BLOCK.top && y < BLOCK.bottom) return BLOCK.depth;
  return x < W / 2 ? 40 : 220;
}

export function writeFixtures(dir) {
  const rgb = new Uint8Array(W * H * 3);
  for (let y = 0; y < H; ++y)
    for (let x = 0; x < W; ++x) {
      const i = (y * W + x) * 3;
      rgb[i] = (x * 255 / W) | 0;
      rgb[i + 1] = (y * 255 / H) | 0;
      rgb[i + 2] = ((x ^ y) & 0x3f) + 40;
      if (x % 24 === 12 && y % 24 === 12) rgb[i] = rgb[i + 1] = rgb[i + 2] = 255;  // highlights
    }
  const grey = new Uint8Array(W * H);
  for (let y = 0; y < H; ++y) for (let x = 0; x < W; ++x) grey[y * W + x] = depthAt(x, y);
  const image = path.join(dir, "scene.png"), depth = path.join(dir, "depth.png");
  fs.writeFileSync(image, encodePng(W, H, 3, rgb));
  fs.writeFileSync(depth, encodePng(W, H, 1, grey));
  return { image, depth };
}

// A larger scene whose full render at a large Bokeh Amount takes a while.
export function writeLargeFixtures(dir) {
  const w = 1200, h = 900;
  const rgb = new Uint8Array(w * h * 3), grey = new Uint8Array(w * h);
  for (let y = 0; y < h; ++y)
    for (let x = 0; x < w; ++x) {
      const i = (y * w + x) * 3;
      rgb[i] = x & 255;
      rgb[i + 1] = y & 255;
      rgb[i + 2] = (x ^ y) & 255;
      grey[y * w + x] = (x * 255 / w) | 0;
    }
  const image = path.join(dir, "large.png"), depth = path.join(dir, "large_depth.png");
  fs.writeFileSync(image, encodePng(w, h, 3, rgb));
  fs.writeFileSync(depth, encodePng(w, h, 1, grey));
  return { image, depth };
}
