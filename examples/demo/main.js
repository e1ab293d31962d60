// Gem Garden: walk the garden, pick up every gem, keep clear of the slimes.
// Arrows move, C dashes, ENTER quits; when the round is over, C plays again.
// Every picture is drawn here at start: no image files are needed.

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
  if ((held & BUTTON_A) && player.cool == 0 && (dx || dy)) { player.dash = 12; player.cool = 50; }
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
      if (lives == 0) { state = 'over'; endText = 'THE SLIMES GOT YOU'; }
    }
  });

  for (var i = gems.length - 1; i >= 0; i--)
    if (touching(player, gems[i], 12)) {
      bursts.push({x: gems[i].x, y: gems[i].y, life: 24});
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
  } else if (ticks < 240) {
    shadowText('COLLECT EVERY GEM!', VIEW_H - 30, YELLOW);
    shadowText('ARROWS MOVE  C DASH  ENTER QUIT', VIEW_H - 18, WHITE);
  }
}

// 16.16 fixed point, as the transformed drawing takes angles and scales
// (256 is a full turn, 1 the natural size).
function fix(v) { return Math.round(v * 65536); }

function shadowText(text, y, colour) {
  TextOut(screen, text, VIEW_W / 2 + 1, y + 1, BLACK);
  TextOut(screen, text, VIEW_W / 2, y, colour);
}

// C plays again only once it has been let go: it may still be held from a
// dash, or from the press that restarted the round.
var aReleased = false;

function Loop() {
  if (buttons[0] & BUTTON_START) { Quit(); return; }
  if (state == 'play') update();
  else if (!(buttons[0] & BUTTON_A)) aReleased = true;
  else if (aReleased) { Restart(); return; }
  draw();
}
