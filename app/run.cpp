/*
 * Builds the scene, then shows two pictures in turn on one screen: a plan with two rays, then the
 * rendered image, each held until ENTER. The image is saved last.
 */
#include "app/run.h"

#include "app/builtin_scene.h"
#include "display/console.h"
#include "display/screen.h"
#include "platform/platform.h"

namespace {

// Static, zero-filled storage that lives for the whole run.
BuiltinScene TheScene;
Screen TheScreen;

const char PictureFile[] = "GLINTO.BMP";

}  // namespace

uint8_t RunProgram() {
  if (!platform::HasCoprocessor()) {
    WriteText("Numeric co-processor required");
    WriteLineEnd();
    return 255;
  }
  TheScene.Build();
  Scene& scene = TheScene.World;

  TheScreen.Init();
  scene.DrawPlan(TheScreen);
  scene.DiagramRay(TheScreen, -50);
  scene.DiagramRay(TheScreen, 110);
  platform::WaitForEnter();

  TheScreen.Clear();
  scene.Render(TheScreen);
  platform::WaitForEnter();

  // Must come before Done, because the picture is read back from the frame buffer. The error line
  // waits until text mode is back.
  bool saved = TheScreen.SaveBmp(PictureFile);
  TheScreen.Done();
  if (!saved) {
    WriteErrorLine("Cannot write GLINTO.BMP");
    return 1;
  }
  return 0;
}
