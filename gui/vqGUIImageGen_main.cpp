// Build-time generator of the toolkit's images: one PNG per image name and size, drawn as simple
// one-colour glyphs (so that tinting gives them any colour), the product banner, and the .qrc file
// that compiles them into the program.
//   vqgui_imagegen <output folder>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

const QColor kInk(0x37, 0x47, 0x4F);

// Drawing helpers for a painter that is already scaled to a 24-unit square. The outline flag is
// false when Render creates the Glyph, and only the catalogue lambdas that set it before drawing
// turn it on.
struct Glyph {
  QPainter& p;
  bool outline;

  // Only Shape, and the helpers built on it, follow the outline flag: outline mode strokes the
  // path with a 1.7-unit round pen, otherwise the path is filled with kInk. Line and Poly always
  // stroke whatever the flag says.
  void Shape(const QPainterPath& path) {
    if (outline)
      p.strokePath(path, QPen(kInk, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    else
      p.fillPath(path, kInk);
  }
  // Sets the pen on the painter and leaves it there, so later direct painter calls inherit this
  // pen and width.
  void Line(QPointF a, QPointF b, double w = 2.2) {
    p.setPen(QPen(kInk, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(a, b);
  }
  // Also leaves an empty brush on the painter, which direct ellipse or rectangle calls made after
  // it inherit.
  void Poly(std::vector<QPointF> pts, double w = 2.2) {
    p.setPen(QPen(kInk, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(pts.data(), int(pts.size()));
  }
  // A line drawn over a filled shape is cut out of it; over an outline it is drawn.
  void CutLine(QPointF a, QPointF b, double w) {
    // save/restore keeps the Clear mode from leaking into later strokes. In outline mode the same
    // line is inked, so it shows as a stroke across the outline instead of a gap.
    p.save();
    if (!outline) p.setCompositionMode(QPainter::CompositionMode_Clear);
    Line(a, b, w);
    p.restore();
  }
  void CutPoly(std::vector<QPointF> pts, double w) {
    p.save();
    if (!outline) p.setCompositionMode(QPainter::CompositionMode_Clear);
    Poly(std::move(pts), w);
    p.restore();
  }
  // Clears a round hole so that an overlay stands apart from the shape below.
  void Hole(QPointF c, double r) {
    // Clears in both variants, not only the filled one. Clear mode writes transparent pixels
    // whatever the brush colour is; the brush only gives the ellipse coverage.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(c, r, r);
    p.restore();
  }

  // Draws a head ellipse above the centre and a body below it, with every offset scaled by s. For
  // example, at (12, 12.5) with s 0.85 the head centre sits at y 8.25 with radii of about 3.1 by
  // 3.2, and the body hem reaches y 20.15. The female variant paints a larger hair ellipse first
  // and then the head over it, with a dress shape running from the shoulders to the hem.
  void Person(double cx, double cy, double s, bool female = false) {
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy - 5 * s), 3.6 * s, 3.8 * s);
    QPainterPath body;
    if (female) {
      body.moveTo(cx, cy - 0.5 * s);
      body.cubicTo(cx + 5 * s, cy - 0.5 * s, cx + 7 * s, cy + 6 * s, cx + 7.5 * s, cy + 9 * s);
      body.lineTo(cx - 7.5 * s, cy + 9 * s);
      body.cubicTo(cx - 7 * s, cy + 6 * s, cx - 5 * s, cy - 0.5 * s, cx, cy - 0.5 * s);
      QPainterPath hair;
      hair.addEllipse(QPointF(cx, cy - 4.4 * s), 4.8 * s, 5.0 * s);
      Shape(hair);
    } else {
      body.moveTo(cx - 7.5 * s, cy + 9 * s);
      body.cubicTo(cx - 7.5 * s, cy + 0.5 * s, cx + 7.5 * s, cy + 0.5 * s, cx + 7.5 * s, cy + 9 * s);
      body.closeSubpath();
    }
    Shape(path);
    Shape(body);
  }
  // With count 3 or more it draws two small side figures and clears a hole between them, then
  // falls through to draw the centre figure over the hole. With count 2 it draws the back figure,
  // then a hole, then the front figure, and returns. Any other count gives one figure. The female
  // flag only reaches the front or centre figure.
  void Group(int count, bool female = false) {
    if (count >= 3) {
      Person(5.5, 12, 0.62);
      Person(18.5, 12, 0.62);
      Hole(QPointF(12, 13), 6.5);
    } else if (count == 2) {
      Person(8, 11.5, 0.75);
      Hole(QPointF(15, 14), 7);
      Person(15, 13.5, 0.78, female);
      return;
    }
    Person(12, 12.5, 0.85, female);
  }
  // The screen goes through Shape, so it follows outline. The stand is always stroked: a 2.5-unit
  // neck under the bottom edge, then a 7-unit foot at bottom + 3.
  void Monitor(QRectF r) {
    QPainterPath screen;
    screen.addRoundedRect(r, 1.5, 1.5);
    Shape(screen);
    Line(QPointF(r.center().x(), r.bottom()), QPointF(r.center().x(), r.bottom() + 2.5), 2.0);
    Line(QPointF(r.center().x() - 3.5, r.bottom() + 3), QPointF(r.center().x() + 3.5, r.bottom() + 3), 2.0);
  }
  void RoundRect(QRectF r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    Shape(path);
  }
  void Circle(QPointF c, double r) {
    QPainterPath path;
    path.addEllipse(c, r, r);
    Shape(path);
  }
};

// Symbols drawn in a circle or on their own (line glyphs, the same for both variants).
void Symbol(QPainter& p, const std::string& sym, QPointF c, double s, QColor color) {
  // A transparent colour cuts the symbol out of the shape below.
  p.save();
  // A fully transparent colour switches to Clear mode and an opaque pen colour, so the strokes
  // still cover pixels and those pixels are cleared.
  if (color.alpha() == 0) {
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    color = Qt::black;
  }
  // Offsets are given in a design of about ±5 units, multiplied by s and moved to c; the pen width
  // also scales. For example, with s 1.8 the plus arms span 12 ± 8.1 with a 4.32-wide pen.
  auto line = [&](QPointF a, QPointF b) {
    p.setPen(QPen(color, 2.4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(c + a * s, c + b * s);
  };
  if (sym == "plus") {
    line({-4.5, 0}, {4.5, 0});
    line({0, -4.5}, {0, 4.5});
  } else if (sym == "minus") {
    line({-4.5, 0}, {4.5, 0});
  } else if (sym == "x") {
    line({-3.8, -3.8}, {3.8, 3.8});
    line({-3.8, 3.8}, {3.8, -3.8});
  } else if (sym == "check") {
    p.setPen(QPen(color, 2.4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPointF pts[] = {c + QPointF(-4.5, 0.3) * s, c + QPointF(-1.3, 3.5) * s, c + QPointF(4.8, -3.6) * s};
    p.drawPolyline(pts, 3);
  } else if (sym == "excl") {
    line({0, -5}, {0, 1.2});
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(c + QPointF(0, 4.6) * s, 1.4 * s, 1.4 * s);
  } else if (sym == "pencil") {
    p.setPen(QPen(color, 2.6 * s, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawLine(c + QPointF(-4, 4) * s, c + QPointF(3.5, -3.5) * s);
  } else if (sym == "find") {
    p.setPen(QPen(color, 2.0 * s));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c + QPointF(-1, -1) * s, 3.2 * s, 3.2 * s);
    line({1.5, 1.5}, {4.5, 4.5});
  }
  p.restore();
}

// Filled mode gives a disc with the symbol cleared out of it. Outline mode gives a stroked ring
// with the symbol inked inside.
void CircledSymbol(Glyph& g, const std::string& sym) {
  g.Circle(QPointF(12, 12), 9.5);
  if (g.outline)
    Symbol(g.p, sym, QPointF(12, 12), 1.0, kInk);
  else
    Symbol(g.p, sym, QPointF(12, 12), 1.0, Qt::transparent);
}

// A small badge with a symbol at the bottom right of a gateway object.
void Badge(Glyph& g, const std::string& sym) {
  // The hole (radius 6.2) is larger than the badge disc (4.8), which leaves a clear ring 1.4 wide
  // between the badge and the object. At scale 0.62 the plus arms reach ±2.79 with a pen about
  // 1.49 wide.
  QPointF c(18.2, 18.2);
  g.Hole(c, 6.2);
  g.Circle(c, 4.8);
  Symbol(g.p, sym, c, 0.62, g.outline ? kInk : Qt::transparent);
}

// Going down, the shaft runs from y 3 to 15 and the head wings sit 5 units back, at y 10. Going
// up, the shaft runs from 15 to 3 with wings at y 8. Under both sits an open tray from y 16 to
// 20.5. Everything is stroked, so the outline flag makes no difference here.
void DrawArrow(Glyph& g, bool down) {
  double y1 = down ? 3 : 15, y2 = down ? 15 : 3;
  g.Line({12, y1}, {12, y2}, 2.6);
  double tip = y2, back = down ? y2 - 5 : y2 + 5;
  g.Poly({{7, back}, {12, tip}, {17, back}}, 2.6);
  g.Poly({{4, 16}, {4, 20.5}, {20, 20.5}, {20, 16}}, 2.2);
}

// Ignores outline. heavy thickens the ring from 2.2 to 3.0 and the handle from 2.8 to 3.6.
void Magnifier(Glyph& g, bool heavy) {
  g.p.setPen(QPen(kInk, heavy ? 3.0 : 2.2));
  g.p.setBrush(Qt::NoBrush);
  g.p.drawEllipse(QPointF(10, 10), 6.2, 6.2);
  g.Line({14.6, 14.6}, {20.5, 20.5}, heavy ? 3.6 : 2.8);
}

// The bare ADD, REMOVE and CLEAR symbols are inked at scale 1.8 in both variants. A base that
// matches no branch leaves the image empty.
void DrawAction(Glyph& g, const std::string& base) {
  if (base == "ADD")
    Symbol(g.p, "plus", {12, 12}, 1.8, kInk);
  else if (base == "REMOVE")
    Symbol(g.p, "minus", {12, 12}, 1.8, kInk);
  else if (base == "CLEAR")
    Symbol(g.p, "x", {12, 12}, 1.8, kInk);
  else if (base == "CIRCLED_ADD")
    CircledSymbol(g, "plus");
  else if (base == "CIRCLED_DELETE" || base == "CANCEL")
    CircledSymbol(g, "x");
  else if (base == "CIRCLED_REMOVE")
    CircledSymbol(g, "minus");
  else if (base == "ERROR")
    CircledSymbol(g, "excl");
  else if (base == "OK")
    CircledSymbol(g, "check");
  else if (base == "DOWNLOAD")
    DrawArrow(g, true);
  else if (base == "UPLOAD")
    DrawArrow(g, false);
  else if (base == "SEARCH" || base == "SEACRH")
    Magnifier(g, false);
  else if (base == "SEARCH2" || base == "SEACRH2")
    Magnifier(g, true);
  else if (base == "EDIT") {
    QPainterPath pen;
    pen.moveTo(15.5, 3.5);
    pen.lineTo(20.5, 8.5);
    pen.lineTo(8.5, 20.5);
    pen.lineTo(3.5, 20.5);
    pen.lineTo(3.5, 15.5);
    pen.closeSubpath();
    g.Shape(pen);
  } else if (base == "DELETE") {
    // A bin body through Shape, with a stroked lid line and handle line above it.
    g.RoundRect(QRectF(6, 7, 12, 14), 1.5);
    g.Line({4, 5}, {20, 5}, 2.2);
    g.Line({10, 3}, {14, 3}, 2.0);
  } else if (base == "PAUSE") {
    g.RoundRect(QRectF(6, 4, 4.2, 16), 1);
    g.RoundRect(QRectF(13.8, 4, 4.2, 16), 1);
  } else if (base == "PLAY") {
    QPainterPath tri;
    tri.moveTo(7, 4);
    tri.lineTo(19.5, 12);
    tri.lineTo(7, 20);
    tri.closeSubpath();
    g.Shape(tri);
  }
}

// Any base that matches no branch falls through to the final branch, which draws the question-mark
// circle.
void DrawDevice(Glyph& g, const std::string& base) {
  if (base == "PC") {
    g.Monitor(QRectF(2.5, 4, 13, 10));
    g.RoundRect(QRectF(17.5, 4, 4.5, 16), 1);
  } else if (base == "LAPTOP") {
    g.RoundRect(QRectF(4.5, 5, 15, 10.5), 1.2);
    g.RoundRect(QRectF(1.5, 16.8, 21, 2.6), 1.0);
  } else if (base == "PHONE") {
    g.RoundRect(QRectF(7, 2.5, 10, 19), 2);
  } else if (base == "TABLET") {
    g.RoundRect(QRectF(4, 2.5, 16, 19), 2);
  } else if (base == "SERVER") {
    for (int i = 0; i < 3; ++i) g.RoundRect(QRectF(4, 3 + i * 6.3, 16, 5), 1.2);
  } else if (base == "BROWSER") {
    g.RoundRect(QRectF(2.5, 4, 19, 16), 1.8);
    // The cut line separates a title bar from the frame: it is cleared in filled mode and inked in
    // outline mode.
    g.CutLine({3.5, 8.5}, {20.5, 8.5}, 1.6);
  } else if (base == "SBC") {
    // A chip body with three pins on each side, at offsets 8.5, 12 and 15.5.
    g.RoundRect(QRectF(6, 6, 12, 12), 1.2);
    for (int i = 0; i < 3; ++i) {
      double o = 8.5 + i * 3.5;
      g.Line({o, 2.5}, {o, 5}, 1.5);
      g.Line({o, 19}, {o, 21.5}, 1.5);
      g.Line({2.5, o}, {5, o}, 1.5);
      g.Line({19, o}, {21.5, o}, 1.5);
    }
  } else {  // UNKNOWN
    g.Circle(QPointF(12, 12), 9.5);
    QColor ink = g.outline ? kInk : QColor(Qt::transparent);
    g.p.save();
    // In filled mode the question mark is drawn with an opaque pen in Clear mode, so it is cut out
    // of the disc. In outline mode it is inked inside the ring.
    if (!g.outline) g.p.setCompositionMode(QPainter::CompositionMode_Clear);
    QFont f;
    f.setPixelSize(13);
    f.setBold(true);
    g.p.setFont(f);
    g.p.setPen(g.outline ? kInk : QColor(Qt::black));
    g.p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("?"));
    g.p.restore();
    (void)ink;
  }
}

void DrawGateObject(Glyph& g, const std::string& base) {
  if (base == "USER")
    g.Person(12, 12.5, 0.95);
  else if (base == "USERFEMALE")
    g.Person(12, 12.5, 0.95, true);
  else if (base == "USERGROUP")
    g.Group(3);
  else if (base == "ADMIN" || base == "ADMINGROUP") {
    if (base == "ADMIN")
      g.Person(11, 12.5, 0.9);
    else
      g.Group(2);
    QPainterPath shield;
    shield.moveTo(18.2, 12.5);
    shield.lineTo(22.5, 14);
    shield.cubicTo(22.5, 18.5, 20.5, 21, 18.2, 22.5);
    shield.cubicTo(15.9, 21, 13.9, 18.5, 13.9, 14);
    shield.closeSubpath();
    // The hole is cleared after the figure but before the shield, so the shield stands apart from
    // the figure beneath it.
    g.Hole(QPointF(18.2, 17.5), 6.2);
    g.Shape(shield);
  } else if (base == "DEVICEGROUP") {
    g.Monitor(QRectF(2, 3, 12, 9));
    // The hole around the front monitor separates it from the back one, which sits offset to the
    // upper left.
    g.Hole(QPointF(16, 15), 8);
    g.Monitor(QRectF(9.5, 9, 12.5, 9));
  }
}

void DrawGlobal(Glyph& g, const std::string& base) {
  if (base == "USER")
    g.Person(12, 12.5, 0.95);
  else if (base == "USERS")
    g.Group(2);
  else if (base == "USERGROUP")
    g.Group(3);
  else if (base == "FEMALEUSER")
    g.Person(12, 12.5, 0.95, true);
  else if (base == "MALEPROFILE" || base == "FEMALEPROFILE") {
    // Every GLOBALIMG item renders with outline left false, so Shape fills here. The ring is
    // always stroked at radius 10.5. The figure is clipped to radius 9.2 so it stays inside the
    // ring, and restore removes the clip.
    g.p.setPen(QPen(kInk, 1.6));
    g.p.setBrush(Qt::NoBrush);
    g.p.drawEllipse(QPointF(12, 12), 10.5, 10.5);
    g.p.save();
    QPainterPath clip;
    clip.addEllipse(QPointF(12, 12), 9.2, 9.2);
    g.p.setClipPath(clip);
    g.Person(12, 13.5, 0.85, base == "FEMALEPROFILE");
    g.p.restore();
  } else if (base == "ALERT") {
    QPainterPath tri;
    tri.moveTo(12, 2.5);
    tri.lineTo(22, 20.5);
    tri.lineTo(2, 20.5);
    tri.closeSubpath();
    g.Shape(tri);
    // Clears the exclamation mark out of the filled triangle, moved slightly down toward the wider
    // part of the triangle.
    Symbol(g.p, "excl", QPointF(12, 13.5), 0.95, Qt::transparent);
  } else if (base == "CHAT") {
    QPainterPath b;
    b.addRoundedRect(QRectF(2.5, 3.5, 19, 13), 3, 3);
    b.moveTo(6, 16);
    b.lineTo(6, 21);
    b.lineTo(11, 16);
    // The tail is added as a second subpath that overlaps the bubble. simplified merges the two
    // into one outline, so the overlap is not cancelled out under the path's default odd-even
    // fill.
    g.Shape(b.simplified());
  } else if (base == "CLOUDSTORAGE") {
    QPainterPath a, b, c, d;
    a.addEllipse(QPointF(8, 14), 5, 5);
    b.addEllipse(QPointF(13.5, 10.5), 6.5, 6.5);
    c.addEllipse(QPointF(18, 14.5), 4.5, 4.5);
    d.addRect(QRectF(8, 14, 10, 5));
    // Uniting the circles and base rectangle gives a single outline, so the overlaps neither
    // cancel nor leave inner edges.
    g.Shape(a.united(b).united(c).united(d));
  } else if (base == "CONNECTED" || base == "DISCONNECTED") {
    bool broken = base == "DISCONNECTED";
    double gap = broken ? 3.4 : 0;
    // Two rounded links are rotated -45° about the centre. Connected, they span x -10..1 and
    // -1..10 and overlap by 2 units. Disconnected, each moves 3.4 outward, leaving a gap of 4.8.
    // The pen set here stays in place after the restore.
    g.p.setPen(QPen(kInk, 2.4, Qt::SolidLine, Qt::RoundCap));
    g.p.setBrush(Qt::NoBrush);
    g.p.save();
    g.p.translate(12, 12);
    g.p.rotate(-45);
    g.p.drawRoundedRect(QRectF(-10 - gap, -3.5, 11, 7), 3.5, 3.5);
    g.p.drawRoundedRect(QRectF(-1 + gap, -3.5, 11, 7), 3.5, 3.5);
    g.p.restore();
  } else if (base == "DEVICES") {
    g.Monitor(QRectF(2, 4, 15, 11));
    g.Hole(QPointF(19, 15), 5.5);
    g.RoundRect(QRectF(16, 10, 6, 11), 1.2);
  } else if (base == "DOWNLOADS")
    DrawArrow(g, true);
  else if (base == "UPLOADS")
    DrawArrow(g, false);
  else if (base == "HOME") {
    QPainterPath h;
    h.moveTo(12, 3);
    h.lineTo(21.5, 11.5);
    h.lineTo(19, 11.5);
    h.lineTo(19, 21);
    h.lineTo(14.5, 21);
    h.lineTo(14.5, 15);
    h.lineTo(9.5, 15);
    h.lineTo(9.5, 21);
    h.lineTo(5, 21);
    h.lineTo(5, 11.5);
    h.lineTo(2.5, 11.5);
    h.closeSubpath();
    g.Shape(h);
  } else if (base == "MENUOPTIONS") {
    for (int i = 0; i < 3; ++i) g.Line({4, 6.0 + i * 6}, {20, 6.0 + i * 6}, 2.6);
  } else if (base == "MENUSETTINGS" || base == "MENU_SETTINGS") {
    // Eight teeth are filled directly, rotated in 45° steps and each 4 wide from radius 5.5 to
    // 10.5. The body disc (radius 7.5) is also filled directly rather than through Shape, and a
    // 3.2 hole is then cleared in the middle.
    QPainterPath gear;
    for (int i = 0; i < 8; ++i) {
      g.p.save();
      g.p.translate(12, 12);
      g.p.rotate(i * 45);
      g.p.fillRect(QRectF(-2, -10.5, 4, 5), kInk);
      g.p.restore();
    }
    gear.addEllipse(QPointF(12, 12), 7.5, 7.5);
    g.p.fillPath(gear, kInk);
    g.Hole(QPointF(12, 12), 3.2);
  } else if (base == "MONITOR") {
    g.Monitor(QRectF(2.5, 3.5, 19, 13));
  } else if (base == "QUICK") {
    QPainterPath bolt;
    bolt.moveTo(14, 2);
    bolt.lineTo(5, 13.5);
    bolt.lineTo(11.5, 13.5);
    bolt.lineTo(9.5, 22);
    bolt.lineTo(19, 10);
    bolt.lineTo(12.5, 10);
    bolt.closeSubpath();
    g.Shape(bolt);
  } else if (base == "REMOTESCREEN") {
    g.Monitor(QRectF(2.5, 3.5, 19, 13));
    // The arrow's shaft and head are cut out of the filled screen.
    g.CutPoly({{8, 13}, {15, 6.5}}, 2.0);
    g.CutPoly({{10.5, 6.5}, {15, 6.5}, {15, 11}}, 2.0);
  } else if (base == "REPORT") {
    g.RoundRect(QRectF(4.5, 2.5, 15, 19), 1.5);
    // Four text lines at y 7.0, 10.6, 14.2 and 17.8. The last one ends 4 units short, at x 12.5.
    for (int i = 0; i < 4; ++i)
      g.CutLine({7.5, 7.0 + i * 3.6}, {16.5 - (i == 3 ? 4 : 0), 7.0 + i * 3.6}, 1.6);
  } else if (base == "REQUESTHELP") {
    // The question mark is drawn with this same pen, because drawText takes its colour from the
    // current pen.
    g.p.setPen(QPen(kInk, 2.2));
    g.p.setBrush(Qt::NoBrush);
    g.p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
    QFont f;
    f.setPixelSize(14);
    f.setBold(true);
    g.p.setFont(f);
    g.p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("?"));
  } else if (base == "VIDEOPLAYLIST") {
    g.RoundRect(QRectF(2.5, 4, 14, 11), 1.5);
    QPainterPath tri;
    tri.moveTo(7.5, 7);
    tri.lineTo(12.5, 9.5);
    tri.lineTo(7.5, 12);
    tri.closeSubpath();
    // Global images render filled, so the play triangle is painted white on the screen rather than
    // cleared.
    g.p.fillPath(tri, g.outline ? kInk : QColor(Qt::white));
    g.Line({4, 18.5}, {20, 18.5}, 1.8);
    g.Line({19.5, 6}, {19.5, 14}, 1.8);
  }
}

// One image name, the pixel sizes it is rendered at, and a callback that draws it on the 24-unit
// canvas for each size.
struct Item {
  std::string name;  // upper case, with prefix
  std::vector<int> sizes;
  std::function<void(Glyph&)> draw;
};

// Builds the items in a fixed order, which is also the order of their files in the .qrc. Each name
// is a prefix plus a base name, with _OUTLINE added for outline variants.
std::vector<Item> Catalogue() {
  std::vector<Item> items;
  const std::vector<int> four{24, 32, 48, 64};
  const std::vector<int> five{24, 32, 48, 64, 96};
  auto add = [&](std::string name, std::vector<int> sizes, std::function<void(Glyph&)> draw) {
    items.push_back({std::move(name), std::move(sizes), std::move(draw)});
  };
  for (std::string b :
       {"ALERT",     "CHAT",          "CLOUDSTORAGE", "CONNECTED",    "DEVICES",     "DISCONNECTED",
        "DOWNLOADS", "FEMALEPROFILE", "FEMALEUSER",   "HOME",         "MALEPROFILE", "MENUOPTIONS",
        "MONITOR",   "QUICK",         "REMOTESCREEN", "REPORT",       "REQUESTHELP", "UPLOADS",
        "USER",      "USERGROUP",     "USERS",        "VIDEOPLAYLIST"})
    add("GLOBALIMG_" + b, five, [b](Glyph& g) { DrawGlobal(g, b); });
  // These two names use the same drawing but get different sizes: four sizes for one, and only 96
  // for the other.
  add("GLOBALIMG_MENUSETTINGS", four, [](Glyph& g) { DrawGlobal(g, "MENUSETTINGS"); });
  add("GLOBALIMG_MENU_SETTINGS", {96}, [](Glyph& g) { DrawGlobal(g, "MENU_SETTINGS"); });

  for (std::string b : {"ADD",
                        "CANCEL",
                        "CANCEL_OUTLINE",
                        "CIRCLED_ADD",
                        "CIRCLED_DELETE",
                        "CIRCLED_REMOVE",
                        "CLEAR",
                        "DELETE",
                        "DOWNLOAD",
                        "EDIT",
                        "EDIT_OUTLINE",
                        "ERROR",
                        "ERROR_OUTLINE",
                        "OK",
                        "OK_OUTLINE",
                        "OUTLINE_CLEAR",
                        "PAUSE",
                        "PAUSE_OUTLINE",
                        "PLAY",
                        "PLAY_OUTLINE",
                        "REMOVE",
                        "UPLOAD"}) {
    std::string base = b;
    bool outline = false;
    // Removes an _OUTLINE suffix and turns outline on; for example, "EDIT_OUTLINE" becomes "EDIT"
    // drawn as an outline. The length check leaves a name that is only "_OUTLINE" untouched.
    if (base.size() > 8 && base.compare(base.size() - 8, 8, "_OUTLINE") == 0) {
      base.resize(base.size() - 8);
      outline = true;
    }
    // This name carries the word as a prefix, not a suffix, so it is mapped to CANCEL in outline
    // mode. CANCEL_OUTLINE produces the same image under its own name.
    if (base == "OUTLINE_CLEAR") base = "CANCEL", outline = true;
    // base and outline are captured by value, and the flag is set before drawing because Render
    // always starts with outline false.
    add("ACTIONIMG_" + b, four, [base, outline](Glyph& g) {
      g.outline = outline;
      DrawAction(g, base);
    });
  }
  // These two names get four sizes starting at 16, while the two names below get only 64. Both
  // pairs reach the same Magnifier drawing.
  for (std::string b : {"SEARCH", "SEARCH2"})
    add("ACTIONIMG_" + b, {16, 24, 32, 48}, [b](Glyph& g) { DrawAction(g, b); });
  for (std::string b : {"SEACRH", "SEACRH2"})
    add("ACTIONIMG_" + b, {64}, [b](Glyph& g) { DrawAction(g, b); });

  // Each device type gets a filled image and an _OUTLINE image, 16 items in all.
  for (std::string b : {"BROWSER", "LAPTOP", "PC", "PHONE", "SBC", "SERVER", "TABLET", "UNKNOWN"})
    for (bool outline : {false, true})
      add("DEVICETYPEIMG_" + b + (outline ? "_OUTLINE" : ""), four, [b, outline](Glyph& g) {
        g.outline = outline;
        DrawDevice(g, b);
      });

  for (std::string b : {"ADMIN", "ADMINGROUP", "DEVICEGROUP", "USER", "USERFEMALE", "USERGROUP"})
    for (bool outline : {false, true}) {
      // DEVICEGROUP is the one gateway object that gets only a filled image.
      if (outline && b == "DEVICEGROUP") continue;
      add("GATEOBJECTIMG_" + b + (outline ? "_OUTLINE" : ""), four, [b, outline](Glyph& g) {
        g.outline = outline;
        DrawGateObject(g, b);
      });
    }

  struct ActionObj {
    const char* name;
    const char* object;
    const char* badge;
  };
  // Ten object and badge pairs, each in filled and outline form, give 20 items.
  for (ActionObj a : {ActionObj{"ADMINADD", "ADMIN", "plus"},
                      {"ADMINEDIT", "ADMIN", "pencil"},
                      {"ADMINREMOVE", "ADMIN", "minus"},
                      {"USERADD", "USER", "plus"},
                      {"USERCHECK", "USER", "check"},
                      {"USEREDIT", "USER", "pencil"},
                      {"USERFIND", "USER", "find"},
                      {"USERGROUPADD", "USERGROUP", "plus"},
                      {"USERGROUPREMOVE", "USERGROUP", "minus"},
                      {"USERREMOVE", "USER", "minus"}})
    for (bool outline : {false, true})
      add(std::string("GATEOBJECTACTIONIMG_") + a.name + (outline ? "_OUTLINE" : ""), four,
          [a, outline](Glyph& g) {
            g.outline = outline;
            // The object itself without its own shield, so the badge has room.
            DrawGateObject(g, std::string(a.object) == "ADMIN" ? "USER" : a.object);
            Badge(g, a.badge);
          });
  return items;
}

// The premultiplied ARGB image is filled transparent first, so the Clear operations expose an
// empty background. The scale maps the 24-unit design onto size; for example, 48 gives a factor of
// 2, so a 2.2 pen becomes 4.4 pixels.
QImage Render(const Item& item, int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.scale(size / 24.0, size / 24.0);
  Glyph g{p, false};
  item.draw(g);
  p.end();
  return img;
}

// A fixed 219×326 image. Five soft white glows (alpha 26 fading to 0) move up and to the left as
// they grow: i 0 is centred at (180, 260) with radius 70, and i 4 at (60, 160) with radius 118.
QImage Banner() {
  QImage img(219, 326, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient bg(0, 0, 60, 326);
  bg.setColorAt(0, QColor(0x0D, 0x47, 0xA1));
  bg.setColorAt(1, QColor(0x06, 0x21, 0x4F));
  p.fillRect(img.rect(), bg);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 5; ++i) {
    QRadialGradient glow(QPointF(180 - i * 30, 260 - i * 25), 70 + i * 12);
    glow.setColorAt(0, QColor(255, 255, 255, 26));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(glow);
    p.drawEllipse(QPointF(180 - i * 30, 260 - i * 25), 70 + i * 12, 70 + i * 12);
  }
  // The mark: a "V" in a rounded square.
  QRectF mark(74, 64, 72, 72);
  // The 72-unit square starts at x 74, so its centre, x 110, lines up with the point of the V path
  // and sits near the middle of the 219-wide image.
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawRoundedRect(mark, 16, 16);
  QPainterPath v;
  v.moveTo(88, 82);
  v.lineTo(103, 82);
  v.lineTo(110, 106);
  v.lineTo(117, 82);
  v.lineTo(132, 82);
  v.lineTo(117, 122);
  v.lineTo(103, 122);
  v.closeSubpath();
  p.fillPath(v, QColor(0x0D, 0x47, 0xA1));
  p.setPen(Qt::white);
  QFont title;
  title.setPixelSize(30);
  title.setBold(true);
  p.setFont(title);
  // The title sits in the band from y 150 to 190 and the subtitle from 190 to 212, both centred
  // across the full width, with a short rule under them at y 222.
  p.drawText(QRectF(0, 150, 219, 40), Qt::AlignCenter, QStringLiteral("Velquin"));
  QFont sub;
  sub.setPixelSize(13);
  p.setFont(sub);
  p.setPen(QColor(255, 255, 255, 210));
  p.drawText(QRectF(0, 190, 219, 22), Qt::AlignCenter, QString::fromUtf8("Kurulum Sihirbazı"));
  p.setPen(QPen(QColor(255, 255, 255, 90), 1));
  p.drawLine(QPointF(70, 222), QPointF(149, 222));
  p.end();
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the output folder, is required; anything else exits with code 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: vqgui_imagegen <output folder>\n");
    return 2;
  }
  // The offscreen platform is set before QGuiApplication is created, so no display is needed. The
  // application object is still needed for the font and text rendering the glyphs and banner use.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QDir out(QString::fromLocal8Bit(argv[1]));
  // mkpath creates the img subfolder, along with the output folder itself when it does not exist
  // yet.
  out.mkpath(QStringLiteral("img"));

  QString qrc;
  QTextStream s(&qrc);
  // The .qrc text is built in memory and only written after every image has been saved.
  s << "<RCC>\n<qresource prefix=\"/vqimg\">\n";
  for (const Item& item : Catalogue())
    for (int size : item.sizes) {
      // For example, "img/ACTIONIMG_ADD_24.png". The alias drops "img/", so the resource path
      // becomes :/vqimg/ACTIONIMG_ADD_24.png.
      QString file = QStringLiteral("img/%1_%2.png").arg(QString::fromStdString(item.name)).arg(size);
      // The first image that fails to save ends the run with code 1, before the .qrc is written.
      if (!Render(item, size).save(out.filePath(file), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out.filePath(file)));
        return 1;
      }
      s << "  <file alias=\"" << file.mid(4) << "\">" << file << "</file>\n";
    }
  s << "</qresource>\n<qresource prefix=\"/vqgui\">\n";
  // The banner goes into the output folder itself and is listed under the /vqgui prefix instead of
  // /vqimg.
  if (!Banner().save(out.filePath(QStringLiteral("BANNER.png")), "PNG")) return 1;
  s << "  <file alias=\"BANNER.png\">BANNER.png</file>\n</qresource>\n</RCC>\n";
  s.flush();

  QFile f(out.filePath(QStringLiteral("vqgui_images.qrc")));
  // Truncate replaces whatever an earlier run left in the .qrc file.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  f.write(qrc.toUtf8());
  return 0;
}
