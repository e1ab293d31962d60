/*BEGIN_CFG
[gfx]
window_w = 640
window_h = 400
END_CFG*/
// Step 3: coins to collect, with a sound for each. Enter quits.

var background = MakeCol(30, 40, 90);
var white = MakeCol(255, 255, 255);
var pink = MakeCol(255, 0, 255);

function drawHero() {
  var yellow = MakeCol(250, 210, 40), black = MakeCol(0, 0, 0);
  var bmp = CreateBitmap(32, 16);
  ClearToColor(bmp, pink);
  for (var f = 0; f < 2; f++) {
    var left = 16 * f;
    CircleFill(bmp, left + 8, 8, 7, yellow);
    PutPixel(bmp, left + 5, 6, black);
    PutPixel(bmp, left + 10, 6, black);
    if (f == 0) HLine(bmp, left + 5, 11, left + 10, black);
    else CircleFill(bmp, left + 8, 11, 2, black);
  }
  return bmp;
}

// A short rising beep: 16-bit values, 32768 is silence.
function makeBeep() {
  var rate = 22050, frames = 2205;          // a tenth of a second
  var beep = CreateSample(16, false, rate, frames);
  var data = new Uint16Array(frames);
  for (var i = 0; i < frames; i++) {
    var pitch = 880 + 880 * i / frames;
    var fade = 1 - i / frames;
    data[i] = 32768 + Math.round(12000 * fade * Math.sin(2 * Math.PI * pitch * i / rate));
  }
  SetSampleData(beep, data);                // the sizes match: 2205 x 2 bytes
  return beep;
}

var heroBitmap = drawHero();
var hero = CreateSpriteSheet(heroBitmap, 16, 16);
var beep = makeBeep();                      // kept in a variable: a dropped sample stops

var x = 40, y = 92, speed = 2, walked = 0;
var coin = { x: 100, y: 96 };               // the first coin is straight ahead
var score = 0;

function touches(cx, cy) {
  return cx + 4 > x && cx - 4 < x + 16 && cy + 4 > y && cy - 4 < y + 16;
}

function Loop() {
  var d = dpad[0];
  x = Math.max(0, Math.min(screen.w - 16, x + d.x * speed));
  y = Math.max(0, Math.min(screen.h - 16, y + d.y * speed));
  if (d.x || d.y) walked++;

  if (touches(coin.x, coin.y)) {
    score++;
    PlaySample(beep, 255, 128, 1000, false);
    coin.x = 8 + Math.floor(Math.random() * (screen.w - 16));
    coin.y = 24 + Math.floor(Math.random() * (screen.h - 32));
  }

  ClearToColor(screen, background);
  CircleFill(screen, coin.x, coin.y, 4, MakeCol(255, 230, 0));
  DrawSprite(screen, hero, x, y, (walked >> 3) & 1);
  SetTextBgColor(-1);
  TextOut(screen, "Score " + score, 4, 4, white);

  if (buttons[0] & BUTTON_START)
    Quit();
}
