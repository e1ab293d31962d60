// Gem Garden: walk the garden, pick up every gem, keep clear of the slimes.
// Arrows move, C dashes, ENTER quits; when the round is over, C plays again.
// G records a few seconds of play as a GIF, M turns the music off and on.
// Every picture, sound and the tune are made here at start: no media files
// are needed.

var TILE = 16, MAP_W = 40, MAP_H = 25;
var VIEW_W = screen.w, VIEW_H = screen.h;
var MASK = MakeCol(255, 0, 255);   // transparent in sprites and frames
var BLACK = MakeCol(0, 0, 0), WHITE = MakeCol(255, 255, 255);
var YELLOW = MakeCol(255, 230, 80), RED = MakeCol(230, 60, 60);

var seed = (Date.now() & 0x7fffffff) | 1;
function rand(n) {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return (seed >>> 8) % n;
}

// ---- pictures -------------------------------------------------------------

// Ground frames: grass, flowers, sand, water (redrawn as it ripples).
var G_GRASS = 0, G_FLOWERS = 1, G_SAND = 2, G_WATER = 3;
var groundBitmap = CreateBitmap(TILE * 4, TILE);
function speckle(bmp, x0, base, light, dark, n) {
  RectFill(bmp, x0, 0, x0 + TILE - 1, TILE - 1, base);
  for (var i = 0; i < n; i++) {
    PutPixel(bmp, x0 + rand(TILE), rand(TILE), light);
    PutPixel(bmp, x0 + rand(TILE), rand(TILE), dark);
  }
}
speckle(groundBitmap, 0, MakeCol(70, 160, 70), MakeCol(100, 190, 90), MakeCol(50, 130, 55), 10);
speckle(groundBitmap, TILE, MakeCol(70, 160, 70), MakeCol(100, 190, 90), MakeCol(50, 130, 55), 6);
[[4, 4, MakeCol(250, 120, 160)], [11, 6, MakeCol(250, 240, 120)], [6, 11, MakeCol(170, 150, 255)]].forEach(function (f) {
  CircleFill(groundBitmap, TILE + f[0], f[1], 1, f[2]);
  PutPixel(groundBitmap, TILE + f[0], f[1], YELLOW);
});
speckle(groundBitmap, 2 * TILE, MakeCol(215, 190, 130), MakeCol(235, 215, 160), MakeCol(185, 160, 105), 12);
function drawWater(phase) {
  var x0 = 3 * TILE;
  RectFill(groundBitmap, x0, 0, x0 + TILE - 1, TILE - 1, MakeCol(50, 100, 200));
  for (var y = 3; y < TILE; y += 5) {
    var s = (y + phase) % 8;
    HLine(groundBitmap, x0 + s, y, x0 + s + 4, MakeCol(110, 160, 240));
  }
}
drawWater(0);
var ground = CreateSpriteSheet(groundBitmap, TILE, TILE);

// Things that stand on the ground, cell values 1 to 3 (0 is an empty cell).
var O_WALL = 1, O_TREE = 2, O_BUSH = 3;
var thingBitmap = CreateBitmap(TILE * 3, TILE);
ClearToColor(thingBitmap, MASK);
RectFill(thingBitmap, 0, 0, 15, 15, MakeCol(120, 120, 130));
for (var row = 0; row < 4; row++) {
  HLine(thingBitmap, 0, row * 4, 15, MakeCol(80, 80, 90));
  for (var bx = (row % 2) * 4; bx < 16; bx += 8) VLine(thingBitmap, bx, row * 4, row * 4 + 3, MakeCol(80, 80, 90));
}
RectFill(thingBitmap, TILE + 6, 10, TILE + 9, 15, MakeCol(110, 70, 40));
CircleFill(thingBitmap, TILE + 8, 7, 7, MakeCol(30, 110, 40));
CircleFill(thingBitmap, TILE + 6, 5, 3, MakeCol(50, 140, 60));
EllipseFill(thingBitmap, 2 * TILE + 8, 10, 7, 5, MakeCol(40, 125, 50));
PutPixel(thingBitmap, 2 * TILE + 5, 9, RED);
PutPixel(thingBitmap, 2 * TILE + 10, 11, RED);
var things = CreateSpriteSheet(thingBitmap, TILE, TILE);

// Sprites: the walker (2 steps), a slime (2 shapes), a gem (4 sparkles), a star.
var F_WALK = 0, F_SLIME = 2, F_GEM = 4, F_STAR = 8;
var spriteBitmap = CreateBitmap(TILE * 9, TILE);
ClearToColor(spriteBitmap, MASK);
for (var k = 0; k < 2; k++) {
  var x0 = k * TILE;
  RectFill(spriteBitmap, x0 + 4 + k, 12, x0 + 6 + k, 15, MakeCol(60, 40, 30));
  RectFill(spriteBitmap, x0 + 9 - k, 12, x0 + 11 - k, 15, MakeCol(60, 40, 30));
  CircleFill(spriteBitmap, x0 + 8, 8, 5, MakeCol(240, 150, 60));
  RectFill(spriteBitmap, x0 + 3, 1, x0 + 12, 3, MakeCol(200, 40, 40));
  PutPixel(spriteBitmap, x0 + 10, 7, BLACK);
  PutPixel(spriteBitmap, x0 + 7, 7, BLACK);
}
for (var k = 0; k < 2; k++) {
  var x0 = (F_SLIME + k) * TILE;
  EllipseFill(spriteBitmap, x0 + 8, 10 + k, 7 - k, 5 - k, MakeCol(150, 60, 200));
  PutPixel(spriteBitmap, x0 + 6, 9, WHITE);
  PutPixel(spriteBitmap, x0 + 10, 9, WHITE);
}
for (var k = 0; k < 4; k++) {
  var x0 = (F_GEM + k) * TILE;
  Triangle(spriteBitmap, x0 + 3, 6, x0 + 12, 6, x0 + 8, 14, MakeCol(40, 200, 230));
  Triangle(spriteBitmap, x0 + 3, 6, x0 + 5, 2, x0 + 10, 2, MakeCol(120, 230, 250));
  Triangle(spriteBitmap, x0 + 10, 2, x0 + 12, 6, x0 + 3, 6, MakeCol(80, 215, 240));
  PutPixel(spriteBitmap, x0 + 4 + 2 * k, 4 + (k % 2) * 3, WHITE);
}
for (var a = 0; a < 8; a++) {
  var t = a * Math.PI / 4;
  Line(spriteBitmap, F_STAR * TILE + 8, 8, F_STAR * TILE + 8 + Math.round(Math.cos(t) * 7),
       8 + Math.round(Math.sin(t) * 7), a % 2 ? YELLOW : WHITE);
}
var sprites = CreateSpriteSheet(spriteBitmap, TILE, TILE);

// ---- sound ------------------------------------------------------------------

// The tune: a standard MIDI file built here and written next to the script,
// since songs load from files. Flute melody, guitar arpeggios, bass and light
// drums, eight bars at 132 beats a minute, looped.
var TUNE_FILE = 'gem-garden-tune.mid';
function buildTune() {
  var Q = 96, ev = [];
  function note(ch, beat, beats, pitch, vel) {
    var t = Math.round(beat * Q), len = Math.round(beats * Q);
    ev.push([t, 1, [0x90 | ch, pitch, vel]]);
    ev.push([t + len - 4, 0, [0x80 | ch, pitch, 0]]);
  }
  ev.push([0, -1, [0xFF, 0x51, 3, 0x06, 0xEF, 0x91]]);        // a beat lasts 454545 us
  [[0, 73, 110], [1, 24, 80], [2, 32, 100], [9, 0, 70]].forEach(function (c) {
    ev.push([0, -1, [0xC0 | c[0], c[1]]]);
    ev.push([0, -1, [0xB0 | c[0], 7, c[2]]]);                  // channel volume
  });
  var melody = [
    [[76, 1], [79, 1], [84, 2]],
    [[81, 1], [79, .5], [76, .5], [72, 2]],
    [[77, .5], [79, .5], [81, 1], [84, 1], [81, 1]],
    [[79, 3], [0, 1]],
    [[76, .5], [79, .5], [84, 1], [83, 1], [79, 1]],
    [[81, 1], [76, 1], [81, 1], [84, 1]],
    [[86, 1], [84, 1], [83, 1], [86, 1]],
    [[84, 3], [0, 1]]
  ];
  var C = [60, 64, 67], Am = [57, 60, 64], F = [53, 57, 60], G = [55, 59, 62];
  var chords = [[C, C], [Am, Am], [F, F], [G, G], [C, C], [Am, Am], [F, G], [C, C]];
  for (var bar = 0; bar < 8; bar++) {
    var beat = bar * 4;
    melody[bar].forEach(function (n) {
      if (n[0]) note(0, beat, n[1], n[0], 92);
      beat += n[1];
    });
    for (var b = 0; b < 4; b++) {
      var at = bar * 4 + b, chord = chords[bar][b >> 1];
      note(1, at, .5, chord[0], 64);
      note(1, at + .5, .5, b % 2 ? chord[1] : chord[2], 56);
      if (b % 2 == 0) note(2, at, 2, chord[0] - 24, 96);
      note(9, at, .5, b % 2 ? 39 : 36, b % 2 ? 50 : 80);      // kick, clap
      note(9, at + .5, .5, 42, 36);                            // closed hi-hat
    }
  }
  ev.sort(function (a, b) { return a[0] - b[0] || a[1] - b[1]; });
  var track = [], last = 0;
  function delta(t) {
    var d = t - last, bytes = [d & 0x7F];
    for (d >>= 7; d; d >>= 7) bytes.unshift(0x80 | (d & 0x7F));
    track.push.apply(track, bytes);
    last = t;
  }
  ev.forEach(function (e) { delta(e[0]); track.push.apply(track, e[2]); });
  delta(32 * Q);                                               // ends on the bar line
  track.push(0xFF, 0x2F, 0);
  var n = track.length;
  var head = [0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, Q,
              0x4D, 0x54, 0x72, 0x6B, n >>> 24, (n >> 16) & 255, (n >> 8) & 255, n & 255];
  var bytes = new Uint8Array(head.length + n);
  bytes.set(head);
  bytes.set(track, head.length);
  return bytes;
}
WriteFile(TUNE_FILE, buildTune());
var tune = LoadMIDI(TUNE_FILE), musicOn = true;
if (tune) PlayMIDI(tune, true);

// Sound effects: 16-bit mono samples computed here (values are unsigned,
// silence at 0x8000).
var RATE = 22050, noiseSeed = 12345;
function noise() {
  noiseSeed = (Math.imul(noiseSeed, 1103515245) + 12345) >>> 0;
  return ((noiseSeed >>> 8) & 0xffff) / 32768 - 1;
}
function makeSound(seconds, wave) {
  var len = Math.round(seconds * RATE), spl = CreateSample(16, false, RATE, len);
  if (!spl) return null;
  var data = new Uint16Array(len);
  for (var i = 0; i < len; i++) {
    var v = wave(i / RATE, i / len);
    data[i] = 0x8000 + Math.round(Math.max(-1, Math.min(1, v)) * 26000);
  }
  SetSampleData(spl, data);
  return spl;
}
// A gem: two bright bell notes, the second a fourth above the first.
var gemSound = makeSound(0.32, function (t) {
  var f = t < 0.07 ? 1568 : 2093, tt = t < 0.07 ? t : t - 0.07;
  var p = 2 * Math.PI * f * tt;
  return (Math.sin(p) + 0.3 * Math.sin(2 * p)) * Math.exp(-tt * 14) * 0.6;
});
// A hit: a falling thump with a burst of noise.
var hitPhase = 0;
var hitSound = makeSound(0.3, function (t, u) {
  hitPhase += 2 * Math.PI * (180 - 130 * u) / RATE;
  var body = Math.sin(hitPhase) > 0 ? 1 : -1;
  return (body * 0.6 + noise() * 0.5 * Math.exp(-t * 30)) * Math.exp(-t * 9);
});
// A dash: a swell of filtered noise.
var whoosh = 0;
var dashSound = makeSound(0.22, function (t, u) {
  whoosh += (noise() - whoosh) * (0.08 + 0.25 * u);
  return whoosh * 2.2 * Math.sin(Math.PI * u);
});
// Louder and panned towards where it happened on the screen.
function playAt(spl, x, volume, freq) {
  if (!spl) return;
  var pan = Math.max(16, Math.min(240, Math.round(128 + (x + TILE / 2 - camX - VIEW_W / 2) * 0.6)));
  PlaySample(spl, volume, pan, freq || 1000, false);
}

// ---- the garden -----------------------------------------------------------

var groundLayer = {data: new Int16Array(MAP_W * MAP_H), width: MAP_W, height: MAP_H};
var thingLayer = {data: new Int16Array(MAP_W * MAP_H), width: MAP_W, height: MAP_H};
function cell(layer, c, r) { return layer.data[r * MAP_W + c]; }
function setCell(layer, c, r, v) { layer.data[r * MAP_W + c] = v; }

for (var r = 0; r < MAP_H; r++)
  for (var c = 0; c < MAP_W; c++) {
    setCell(groundLayer, c, r, rand(9) == 0 ? G_FLOWERS : G_GRASS);
    if (r == 0 || c == 0 || r == MAP_H - 1 || c == MAP_W - 1) setCell(thingLayer, c, r, O_WALL);
  }
for (var p = 0; p < 5; p++) {          // ponds with a sandy shore
  var pc = 4 + rand(MAP_W - 12), pr = 4 + rand(MAP_H - 10), pw = 3 + rand(4), ph = 2 + rand(3);
  for (var r = pr - 1; r <= pr + ph; r++)
    for (var c = pc - 1; c <= pc + pw; c++)
      setCell(groundLayer, c, r, r < pr || r == pr + ph || c < pc || c == pc + pw ? G_SAND : G_WATER);
}
for (var w = 0; w < 6; w++) {          // garden walls
  var wc = 3 + rand(MAP_W - 10), wr = 3 + rand(MAP_H - 6), across = rand(2), len = 3 + rand(5);
  for (var i = 0; i < len; i++) setCell(thingLayer, wc + (across ? i : 0), wr + (across ? 0 : i), O_WALL);
}
for (var i = 0; i < 90; i++) {
  var c = 1 + rand(MAP_W - 2), r = 1 + rand(MAP_H - 2);
  if (cell(groundLayer, c, r) != G_WATER && !cell(thingLayer, c, r)) setCell(thingLayer, c, r, rand(3) ? O_TREE : O_BUSH);
}

function solidCell(c, r) {
  if (c < 0 || r < 0 || c >= MAP_W || r >= MAP_H) return true;
  return cell(thingLayer, c, r) != 0 || cell(groundLayer, c, r) == G_WATER;
}

// Start in the middle; clear a spot and keep only cells that can be reached.
var startC = MAP_W >> 1, startR = MAP_H >> 1;
for (var r = startR - 1; r <= startR + 1; r++)
  for (var c = startC - 1; c <= startC + 1; c++) { setCell(thingLayer, c, r, 0); setCell(groundLayer, c, r, G_SAND); }
var reach = [], queue = [[startC, startR]], seen = {};
seen[startR * MAP_W + startC] = 1;
while (queue.length) {
  var at = queue.shift();
  reach.push(at);
  [[1, 0], [-1, 0], [0, 1], [0, -1]].forEach(function (d) {
    var c = at[0] + d[0], r = at[1] + d[1], key = r * MAP_W + c;
    if (!seen[key] && !solidCell(c, r)) { seen[key] = 1; queue.push([c, r]); }
  });
}
function farCell(minDist) {
  for (var tries = 0; tries < 500; tries++) {
    var at = reach[rand(reach.length)];
    if (Math.abs(at[0] - startC) + Math.abs(at[1] - startR) >= minDist) return at;
  }
  return reach[reach.length - 1];
}

// ---- the round ------------------------------------------------------------

var GEMS = 15;
var player = {x: startC * TILE, y: startR * TILE, left: false, dash: 0, cool: 0, hurt: 0, step: 0};
var gems = [], slimes = [], bursts = [], trail = [];
for (var i = 0; i < GEMS; i++) {
  var at = farCell(3);
  gems.push({x: at[0] * TILE, y: at[1] * TILE});
}
for (var i = 0; i < 6; i++) {
  var at = farCell(6);
  slimes.push({x: at[0] * TILE, y: at[1] * TILE, dx: 0, dy: 0, turn: 0});
}
var score = 0, lives = 3, ticks = 0, state = 'play', endText = '';

// The walker's and the slimes' feet: a box inside their 16 x 16 frame.
var BOX_X = 3, BOX_Y = 6, BOX_W = 10, BOX_H = 9;
function blocked(x, y) {
  var c0 = Math.floor((x + BOX_X) / TILE), c1 = Math.floor((x + BOX_X + BOX_W - 1) / TILE);
  var r0 = Math.floor((y + BOX_Y) / TILE), r1 = Math.floor((y + BOX_Y + BOX_H - 1) / TILE);
  for (var r = r0; r <= r1; r++)
    for (var c = c0; c <= c1; c++)
      if (solidCell(c, r)) return true;
  return false;
}
function move(o, dx, dy) {
  var hit = false;
  if (dx && !blocked(o.x + dx, o.y)) o.x += dx; else if (dx) hit = true;
  if (dy && !blocked(o.x, o.y + dy)) o.y += dy; else if (dy) hit = true;
  return hit;
}
function touching(a, b, reachPx) {
  return Math.abs(a.x - b.x) < reachPx && Math.abs(a.y - b.y) < reachPx;
}

function update() {
  var pad = dpad[0], held = buttons[0];
  var dx = Math.max(-1, Math.min(1, pad.x)), dy = Math.max(-1, Math.min(1, pad.y));
  if ((held & BUTTON_A) && player.cool == 0 && (dx || dy)) {
    player.dash = 12; player.cool = 50;
    playAt(dashSound, player.x, 150);
  }
  var speed = player.dash ? 3 : 1.25;
  if (dx && dy) speed *= 0.75;
  if (dx) player.left = dx < 0;
  if (dx || dy) player.step++;
  move(player, dx * speed, dy * speed);
  if (player.dash) { player.dash--; trail.push({x: player.x, y: player.y, left: player.left, life: 8}); }
  if (player.cool) player.cool--;
  if (player.hurt) player.hurt--;

  slimes.forEach(function (s) {
    if (s.turn-- <= 0 || move(s, s.dx, s.dy)) {
      var d = [[0.6, 0], [-0.6, 0], [0, 0.6], [0, -0.6], [0, 0]][rand(5)];
      s.dx = d[0]; s.dy = d[1]; s.turn = 40 + rand(80);
    }
    if (!player.hurt && touching(player, s, 11)) {
      lives--;
      player.hurt = 90;
      playAt(hitSound, player.x, 230);
      if (lives == 0) { state = 'over'; endText = 'THE SLIMES GOT YOU'; }
    }
  });

  for (var i = gems.length - 1; i >= 0; i--)
    if (touching(player, gems[i], 12)) {
      bursts.push({x: gems[i].x, y: gems[i].y, life: 24});
      // Each gem rings a little higher than the one before.
      playAt(gemSound, gems[i].x, 210, 1000 + 30 * (GEMS - gems.length));
      gems.splice(i, 1);
      score += 10 + (player.dash ? 5 : 0);
      if (!gems.length) { state = 'over'; endText = 'ALL GEMS IN ' + (ticks / 60).toFixed(1) + ' S'; }
    }
  ticks++;
  if (ticks % 12 == 0) drawWater(ticks / 12);   // the frames share the bitmap's pixels
}

// ---- drawing ----------------------------------------------------------------

var camX = 0, camY = 0;
SetTruecolorBlender(0, 0, 0, 110);

function draw() {
  camX = Math.max(0, Math.min(MAP_W * TILE - VIEW_W, Math.round(player.x + TILE / 2 - VIEW_W / 2)));
  camY = Math.max(0, Math.min(MAP_H * TILE - VIEW_H, Math.round(player.y + TILE / 2 - VIEW_H / 2)));
  var col0 = Math.floor(camX / TILE), row0 = Math.floor(camY / TILE);
  var ncols = Math.ceil(VIEW_W / TILE) + 1, nrows = Math.ceil(VIEW_H / TILE) + 1;
  var ox = col0 * TILE - camX, oy = row0 * TILE - camY;
  DrawTileLayer(screen, groundLayer, ground, 0, col0, row0, ncols, nrows, ox, oy);
  DrawTileLayer(screen, thingLayer, things, 1, col0, row0, ncols, nrows, ox, oy);

  // Every gem in one call: x, y, frame per record.
  var recs = new Int32Array(3 * gems.length);
  gems.forEach(function (g, i) {
    recs[3 * i] = g.x - camX;
    recs[3 * i + 1] = g.y - camY + (((ticks >> 3) + i) % 4 == 0 ? -1 : 0);
    recs[3 * i + 2] = F_GEM + (((ticks >> 3) + i) & 3);
  });
  if (gems.length) DrawSpriteBatch(screen, sprites, 0, recs);

  // Slimes face the way they crawl: x, y, frame, flip per record.
  var srecs = new Int32Array(4 * slimes.length);
  slimes.forEach(function (s, i) {
    srecs.set([Math.round(s.x) - camX, Math.round(s.y) - camY, F_SLIME + ((ticks >> 4) + i) % 2,
               s.dx < 0 ? FLIP_H : 0], 4 * i);
  });
  DrawSpriteBatch(screen, sprites, SPRITE_FLIP, srecs);

  trail = trail.filter(function (t) { return --t.life > 0; });
  trail.forEach(function (t) {
    if (t.life % 2) DrawBlendedSprite(screen, sprites, Math.round(t.x) - camX, Math.round(t.y) - camY, F_WALK, -1);
  });
  if (!(player.hurt & 4))
    DrawTransformSprite(screen, sprites, SPRITE_FLIP, Math.round(player.x) - camX, Math.round(player.y) - camY,
                        F_WALK + ((player.step >> 3) & 1), player.left ? FLIP_H : 0);

  // A spinning, growing star where a gem was picked up.
  bursts = bursts.filter(function (b) { return --b.life > 0; });
  bursts.forEach(function (b) {
    var grow = 1 + (24 - b.life) / 12, size = TILE * grow;
    DrawTransformSprite(screen, sprites, SPRITE_ROTATE | SPRITE_SCALE,
                        Math.round(b.x + TILE / 2 - size / 2) - camX, Math.round(b.y + TILE / 2 - size / 2) - camY,
                        F_STAR, fix(b.life * 11), fix(grow));
  });

  // A bar at the top: score at the left, gems in the middle, lives at the right.
  RectFill(screen, 0, 0, VIEW_W - 1, 9, BLACK);
  SetTextBgColor(BLACK);
  SetTextAllign(TEXT_LEFT);
  TextOut(screen, 'SCORE ' + ('000' + score).slice(-4), 2, 1, WHITE);
  SetTextAllign(TEXT_CENTER);
  TextOut(screen, 'GEMS ' + (GEMS - gems.length) + '/' + GEMS, VIEW_W / 2, 1, YELLOW);
  SetTextAllign(TEXT_RIGHT);
  var hearts = '';
  for (var i = 0; i < 3; i++) hearts += i < lives ? '*' : '-';
  TextOut(screen, 'LIVES ' + hearts, VIEW_W - 2, 1, RED);
  SetTextBgColor(-1);
  TextOut(screen, fps + ' FPS', VIEW_W - 2, VIEW_H - 9, WHITE);

  SetTextAllign(TEXT_CENTER);
  if (state == 'over') {
    shadowText(endText, VIEW_H / 2 - 12, gems.length ? RED : YELLOW);
    shadowText('C: PLAY AGAIN    ENTER: QUIT', VIEW_H / 2 + 4, WHITE);
  } else if (ticks < 300) {
    shadowText('COLLECT EVERY GEM!', VIEW_H - 42, YELLOW);
    shadowText('ARROWS MOVE  C DASH  ENTER QUIT', VIEW_H - 30, WHITE);
    shadowText('G RECORDS A GIF   M MUSIC ON/OFF', VIEW_H - 18, WHITE);
  }
}

// 16.16 fixed point, as the transformed drawing takes angles and scales
// (256 is a full turn, 1 the natural size).
function fix(v) { return Math.round(v * 65536); }

function shadowText(text, y, colour) {
  TextOut(screen, text, VIEW_W / 2 + 1, y + 1, BLACK);
  TextOut(screen, text, VIEW_W / 2, y, colour);
}

// ---- recording a GIF ------------------------------------------------------

// Four seconds at 20 frames a second: every third step at 60 steps a second,
// so the file plays at the game's own speed. The screen is captured before
// the recording sign is drawn over it.
var REC_FPS = 20, REC_EVERY = 3, REC_FRAMES = 4 * REC_FPS;
var REC_RED = MakeCol(255, 40, 40);
var recording = null, recName = '', recFrames = 0;
var notice = [], noticeTicks = 0, frame = 0;

function startRecording() {
  for (var i = 1; FileExists('gem-garden-' + i + '.gif'); i++) {}
  recName = 'gem-garden-' + i + '.gif';
  recFrames = 0;
  recording = GifCapStart(recName, {width: VIEW_W, height: VIEW_H, fps: REC_FPS, numColors: 256});
  if (!recording) showNotice('COULD NOT WRITE', recName);
}

function stopRecording() {
  if (!recording) return;
  GifCapEnd(recording);
  recording = null;
  Cout('GIF saved: ' + recName + ' (' + recFrames + ' frames, in the game folder)');
  showNotice('SAVED ' + recName, 'IN THE GAME FOLDER');
}

function captureFrame() {
  if (!recording || frame % REC_EVERY) return;
  GifCapFrame(recording, screen);
  if (++recFrames >= REC_FRAMES) stopRecording();
}

function showNotice(line1, line2) { notice = [line1, line2]; noticeTicks = 180; }

function drawOverlay() {
  SetTextAllign(TEXT_LEFT);
  if (recording && (frame >> 4) % 2 == 0) CircleFill(screen, 7, 16, 3, REC_RED);
  if (recording) shadowTextAt('REC ' + (recFrames / REC_FPS).toFixed(1) + ' S', 13, 13, WHITE);
  if (!musicOn) shadowTextAt('MUSIC OFF', 2, VIEW_H - 9, WHITE);
  if (noticeTicks > 0) {
    noticeTicks--;
    SetTextAllign(TEXT_CENTER);
    shadowText(notice[0], 14, YELLOW);
    shadowText(notice[1], 24, YELLOW);
  }
}

function shadowTextAt(text, x, y, colour) {
  TextOut(screen, text, x + 1, y + 1, BLACK);
  TextOut(screen, text, x, y, colour);
}

// Keys that act once per press.
var keysDown = {};
function pressed(code) {
  var down = Key(code), was = keysDown[code];
  keysDown[code] = down;
  return down && !was;
}

// C plays again only once it has been let go: it may still be held from a
// dash, or from the press that restarted the round.
var aReleased = false;

function Loop() {
  frame++;
  if (buttons[0] & BUTTON_START) { stopRecording(); Quit(); return; }
  if (pressed(KEY_G)) { if (recording) stopRecording(); else startRecording(); }
  if (pressed(KEY_M) && tune) {
    musicOn = !musicOn;
    if (musicOn) ResumeMIDI(); else PauseMIDI();
  }
  if (state == 'play') update();
  else if (!(buttons[0] & BUTTON_A)) aReleased = true;
  else if (aReleased) { stopRecording(); Restart(); return; }
  draw();
  captureFrame();
  drawOverlay();
}
