/*BEGIN_CFG
[gfx]
window_w = 640
window_h = 400
END_CFG*/
// Step 2: a sprite that walks with the arrow keys. Enter quits.

var background = MakeCol(30, 40, 90);
var white = MakeCol(255, 255, 255);
var pink = MakeCol(255, 0, 255);   // the mask colour: not drawn by sprites

// Two 16 x 16 frames side by side, drawn once at start-up.
function drawHero() {
  var yellow = MakeCol(250, 210, 40), black = MakeCol(0, 0, 0);
  var bmp = CreateBitmap(32, 16);
  ClearToColor(bmp, pink);                 // new bitmaps start black
  for (var f = 0; f < 2; f++) {
    var left = 16 * f;
    CircleFill(bmp, left + 8, 8, 7, yellow);
    PutPixel(bmp, left + 5, 6, black);
    PutPixel(bmp, left + 10, 6, black);
    if (f == 0) HLine(bmp, left + 5, 11, left + 10, black);   // smile
    else CircleFill(bmp, left + 8, 11, 2, black);              // "oh"
  }
  return bmp;
}

var heroBitmap = drawHero();
var hero = CreateSpriteSheet(heroBitmap, 16, 16);   // frames 0 and 1

var x = 40, y = 92, speed = 2, walked = 0;

function Loop() {
  var d = dpad[0];                 // -1, 0 or 1 on each axis
  x = Math.max(0, Math.min(screen.w - 16, x + d.x * speed));
  y = Math.max(0, Math.min(screen.h - 16, y + d.y * speed));
  if (d.x || d.y) walked++;

  ClearToColor(screen, background);
  DrawSprite(screen, hero, x, y, (walked >> 3) & 1);   // new frame every 8 steps
  SetTextBgColor(-1);
  TextOut(screen, "Arrows move, Enter quits", 4, 4, white);

  if (buttons[0] & BUTTON_START)
    Quit();
}
