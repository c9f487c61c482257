// The plan: a top view of the scene (x to the right, z up the screen, the
// image plane on the centre row) with the markers of every object and the
// traced path of sample rays.
#include "display/screen.h"
#include "platform/fpu.h"
#include "scene/scene.h"

namespace {

// Screen column and row of a world point, and of the sum of two.
int16_t PlanColumn(const Screen& screen, Ext x) {
  return (int16_t)(screen.CenterX() + (int16_t)RoundEven(x));
}
int16_t PlanRow(const Screen& screen, Ext z) {
  return (int16_t)(screen.CenterY() - (int16_t)RoundEven(z));
}

}  // namespace

void Scene::DrawPlan(Screen& screen) {
  screen.ResetBank();
  int16_t cx = screen.CenterX(), cy = screen.CenterY();
  screen.Clear();
  screen.Line(0, cy, (int16_t)(screen.Width - 1), cy, 0, 0, 255);
  screen.Line(cx, 0, cx, (int16_t)(screen.Height - 1), 0, 0, 255);
  int16_t ez = PlanRow(screen, Eye.z);
  screen.Line(0, cy, cx, ez, 0, 255, 0);
  screen.Line((int16_t)(screen.Width - 1), cy, cx, ez, 0, 255, 0);
  for (Light* l = Lights; l; l = l->Next) l->DrawMarker(screen);
  for (Light* o = Objects; o; o = o->Next) o->DrawMarker(screen);
}

void Light::DrawMarker(Screen& screen) {
  int16_t px = PlanColumn(screen, Center.x), py = PlanRow(screen, Center.z);
  int16_t r = (int16_t)Color.red, g = (int16_t)Color.green, b = (int16_t)Color.blue;
  screen.Line((int16_t)(px - 5), py, (int16_t)(px + 5), py, r, g, b);
  screen.Line(px, (int16_t)(py - 5), px, (int16_t)(py + 5), r, g, b);
  screen.Circle(px, py, (int16_t)RoundEven(Radius), r, g, b);
}

void Scene::DiagramRay(Screen& screen, int16_t x) {
  screen.ResetBank();
  Depth = 1;
  int16_t cx = screen.CenterX(), cy = screen.CenterY();
  Vec3 T = {(float)x, 0.0f, 0.0f};
  HitRecord hit;
  hit.Object = nullptr;
  hit.Dist2 = SearchBound;
  int16_t ex = PlanColumn(screen, Eye.x), ey = PlanRow(screen, Eye.z);
  screen.Line(ex, ey, (int16_t)(cx + x), cy, 255, 255, 255);
  if (!FindHit(Eye, T, nullptr, nullptr, hit)) return;

  int16_t px = PlanColumn(screen, hit.Point.x), py = PlanRow(screen, hit.Point.z);
  screen.Line(px, py, PlanColumn(screen, (Ext)hit.Point.x + hit.Normal.x),
              PlanRow(screen, (Ext)hit.Point.z + hit.Normal.z), 0, 255, 255);
  Shade(Eye, hit);
  screen.Line(ex, ey, px, py, (int16_t)hit.Color.red, (int16_t)hit.Color.green,
              (int16_t)hit.Color.blue);
  if (!(hit.Object->Reflection > 0.0f)) return;

  Vec3 R;
  ReflectTarget(hit, R);
  screen.Line(px, py, PlanColumn(screen, R.x), PlanRow(screen, R.z), 0, 255, 255);
  HitRecord reflected;
  reflected.Dist2 = SearchBound;
  if (!FindHit(hit.Point, R, hit.Object, nullptr, reflected)) return;
  screen.Line(px, py, PlanColumn(screen, reflected.Point.x), PlanRow(screen, reflected.Point.z), 0,
              255, 0);
}
