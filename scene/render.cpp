// The image: one primary ray per pixel from the eye through its point on
// the image plane z = 0, rows traced in four interlaced passes.
#include "display/screen.h"
#include "scene/scene.h"

namespace {

const int16_t PassFirstRows[4] = {0, 2, 1, 3};
const float SearchBound = 1e7f;

}  // namespace

void Scene::Render(Screen& screen) {
  screen.ResetBank();
  Vec3 target;
  target.z = 0.0f;
  HitRecord hit;
  int16_t rows = (int16_t)((screen.Height - 1) / 4 + 1);
  for (int16_t pass = 0; pass < 4; ++pass) {
    int16_t row = PassFirstRows[pass];
    target.y = (float)(row - screen.CenterY());
    for (int16_t n = 0; n < rows; ++n) {
      // With a height that is not a multiple of 4, a pass may end past
      // the last row; such rows are not on the screen.
      if (row >= screen.Height) break;
      target.x = (float)-screen.CenterX();
      for (int16_t column = 0; column < screen.Width; ++column) {
        Depth = 1;
        hit.Dist2 = SearchBound;
        if (FindHit(Eye, target, nullptr, nullptr, hit)) {
          Shade(Eye, hit);
          screen.PutPixel(column, row, hit.Color.red, hit.Color.green, hit.Color.blue);
        } else {
          screen.PutPixel(column, row, Background.red, Background.green, Background.blue);
        }
        target.x = target.x + 1.0f;
      }
      screen.Checkpoint();
      target.y = target.y + 4.0f;
      row = (int16_t)(row + 4);
    }
  }
}
