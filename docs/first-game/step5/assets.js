// Step 5, the asset tool: writes the game's picture and sound as files, then quits.
// Run it once with:  murvane -main=assets.js

function drawHero() {
  var pink = MakeCol(255, 0, 255);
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

SaveBitmap("hero.bmp", drawHero());   // the file name comes first
SaveSample("beep.wav", makeBeep());
Cout(FileExists("hero.bmp") && FileExists("beep.wav") ? "wrote hero.bmp and beep.wav"
                                                     : "could not write the files");
Quit();
