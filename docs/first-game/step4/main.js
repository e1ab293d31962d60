/*BEGIN_CFG
[gfx]
window_w = 640
window_h = 400
END_CFG*/
// Step 4: a 30-second round and a high score kept in a file.
// Enter ends the round; on the end screen C plays again and Enter quits.

var background = MakeCol(30, 40, 90);
var white = MakeCol(255, 255, 255);
var pink = MakeCol(255, 0, 255);
var HIGHSCORE_FILE = "highscore.txt";
var ROUND_STEPS = 30 * 60;                  // 30 seconds at 60 steps a second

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

function makeBeep() {
  var rate = 22050, frames = 2205;
  var beep = CreateSample(16, false, rate, frames);
  var data = new Uint16Array(frames);
  for (var i = 0; i < frames; i++) {
    var pitch = 880 + 880 * i / frames;
    var fade = 1 - i / frames;
    data[i] = 32768 + Math.round(12000 * fade * Math.sin(2 * Math.PI * pitch * i / rate));
  }
  SetSampleData(beep, data);
  return beep;
}

// ReadTextFile gives null for a missing (or empty) file.
function loadBest() {
  var text = ReadTextFile(HIGHSCORE_FILE);
  return text ? (parseInt(text, 10) || 0) : 0;
}

function saveBest(value) {
  WriteTextFile(HIGHSCORE_FILE, String(value) + "\n");   // a string, not a number
}

var heroBitmap = drawHero();
var hero = CreateSpriteSheet(heroBitmap, 16, 16);
var beep = makeBeep();
var best = loadBest();

var x, y, walked, coin, score, stepsLeft, playing;
var speed = 2;
var previousButtons = 0;

function startRound() {
  x = 40; y = 92; walked = 0;
  coin = { x: 100, y: 96 };
  score = 0;
  stepsLeft = ROUND_STEPS;
  playing = true;
}

function endRound() {
  playing = false;
  if (score > best || !FileExists(HIGHSCORE_FILE)) {
    best = Math.max(best, score);
    saveBest(best);
  }
}

function touches(cx, cy) {
  return cx + 4 > x && cx - 4 < x + 16 && cy + 4 > y && cy - 4 < y + 16;
}

function play(pressed) {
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
  SetTextAllign(TEXT_LEFT);
  TextOut(screen, "Score " + score + "   Best " + best, 4, 4, white);
  SetTextAllign(TEXT_RIGHT);
  TextOut(screen, "" + Math.ceil(stepsLeft / 60), screen.w - 4, 4, white);

  stepsLeft--;
  if (stepsLeft <= 0 || (pressed & BUTTON_START))
    endRound();
}

function showEnd(pressed) {
  ClearToColor(screen, background);
  SetTextAllign(TEXT_CENTER);
  TextOut(screen, "Time!  Score " + score + "   Best " + best, screen.w / 2, 80, white);
  TextOut(screen, "C plays again, Enter quits", screen.w / 2, 110, white);
  if (pressed & BUTTON_A) startRound();
  else if (pressed & BUTTON_START) Quit();
}

SetTextBgColor(-1);
startRound();

function Loop() {
  // A button counts once, on the step it goes down.
  var pressed = buttons[0] & ~previousButtons;
  previousButtons = buttons[0];
  if (playing) play(pressed);
  else showEnd(pressed);
}
