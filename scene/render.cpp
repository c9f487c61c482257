// The image: one primary ray per pixel from the eye through its point on
// the image plane z = 0, rows traced in four interlaced passes.
#include "display/screen.h"
#include "scene/light_buffer.h"
#include "scene/primary_rays.h"
#include "scene/scene.h"
#include "scene/screen_boxes.h"

namespace {

const int16_t PassFirstRows[4] = {0, 2, 1, 3};

// Static: a column table is too large for the DOS stack.
PrimaryRays primaries;

}  // namespace

void Scene::Render(Screen& screen) {
  screen.ResetBank();
  // The scene does not change while it is traced: the boxes are made once.
  ScreenBoxes boxes;
  boxes.Build(*this, screen.Width, screen.Height);
  LightBuffer shadows;
  shadows.Build(*this);
  Shadows = &shadows;
  // (|Eye| / 16)^2, rounded up: a hit at least that far from the eye has a
  // transmitted ray within 2^-18 of its pixel's direction.
  PixelFloor = boxes.TransmittedFloor(Eye);
  Vec3 target;
  target.z = 0.0f;
  HitRecord hit;
  primaries.Begin(Eye, screen.Width, screen.CenterX());
  int16_t rows = (int16_t)((screen.Height - 1) / 4 + 1);
  for (int16_t pass = 0; pass < 4; ++pass) {
    int16_t row = PassFirstRows[pass];
    target.y = (float)(row - screen.CenterY());
    for (int16_t n = 0; n < rows; ++n) {
      // With a height that is not a multiple of 4, a pass may end past
      // the last row; such rows are not on the screen.
      if (row >= screen.Height) break;
      target.x = (float)-screen.CenterX();
      primaries.Row(target.y);
      ObjectMask rowCandidates = boxes.RowCandidates(row);
      ObjectMask candidates = 0;
      int16_t change = 0;  // the next column at which candidates changes
      for (int16_t column = 0; column < screen.Width; ++column) {
        if (column == change) change = boxes.Candidates(rowCandidates, column, candidates);
        Depth = 1;
        PixelCandidates = candidates;
        hit.Dist2 = SearchBound;
        const Segment* prepared = primaries.At(column);
        if (FindHitAmong(Eye, target, nullptr, nullptr, candidates, hit, shadows.EyeTerms,
                         prepared)) {
          Shade(Eye, hit);
          screen.PutPixel(column, row, hit.Color.red, hit.Color.green, hit.Color.blue);
        } else {
          screen.PutPixel(column, row, Background.red, Background.green, Background.blue);
        }
        // The target is needed only where the search prepares its own.
        if (!prepared) target.x = target.x + 1.0f;
      }
      screen.Checkpoint();
      target.y = target.y + 4.0f;
      row = (int16_t)(row + 4);
    }
  }
  Shadows = nullptr;
}
