/*BEGIN_CFG
[gfx]
window_w = 640
window_h = 400
END_CFG*/
// Step 1: a window, a background and some text. Enter quits.

var background = MakeCol(30, 40, 90);
var white = MakeCol(255, 255, 255);

SetTextBgColor(-1);          // text without a box behind it
SetTextAllign(TEXT_CENTER);  // x is the middle of the text

function Loop() {
  ClearToColor(screen, background);
  TextOut(screen, "Hello from my first game", screen.w / 2, 90, white);
  TextOut(screen, "Press Enter to quit", screen.w / 2, 110, white);

  if (buttons[0] & BUTTON_START)
    Quit();
}
