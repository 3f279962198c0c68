/*
 * Layout managers that place a container's children, report the size the children ask for, and
 * give the height they need at a width. Every manager reads each child's own size through
 * estimateSize, with 0 on an axis meaning "take what is given", and its padding. Floating children
 * skip the flow and go through placeFloat at their fixed position. FittingRowLayout rewrites its
 * buttons' padding, font and width before each pass and then lets BoxLayout::layout place them. It
 * remembers each button's original settings in own_, keyed by accessible id, so every pass starts
 * from them again.
 */
#include "framework/layout.h"

#include <algorithm>

#include "framework/controls.h"
#include "framework/markup.h"
#include "framework/paint_manager.h"
#include "framework/ui_resources.h"

namespace framework {
namespace {

int width(const RECT& rc) { return rc.right - rc.left; }
int height(const RECT& rc) { return rc.bottom - rc.top; }

// A child that the layout places: shown and not floating.
bool placed(CControlUI* c) { return c->isVisible() && !c->isFloat(); }

// The height a child asks for at `w`: an auto-height child at least its height for `w`, another
// its own height, else what it measures.
int neededHeight(CControlUI* c, SIZE estimate, int w) {
  // An auto-height child never comes out lower than its fixed height, even when its content needs
  // less at this width.
  if (c->autoHeight()) return std::max(c->getFixedHeight(), c->heightForWidth(std::max(0, w)));
  // A child without an estimated height measures itself at the width, clamped to 0 so a negative
  // width is never passed on.
  return estimate.cy > 0 ? static_cast<int>(estimate.cy) : c->heightForWidth(std::max(0, w));
}

// The height a child takes in a column `w` wide, its own vertical paddings included: at the width
// it asks for (at most the room beside its horizontal paddings), else the whole room.
int paddedHeightForWidth(CControlUI* c, int w) {
  const RECT& p = c->getPadding();
  const int room = w - p.left - p.right;
  const SIZE s = c->estimateSize(SIZE{room, 0});
  // Example: w 100 with paddings 5 and 5 gives room 90. An estimate of 120 is cut to 90, an
  // estimate of 0 takes 90, and an estimate of 40 stays 40.
  const int cw = s.cx > 0 ? std::min<int>(s.cx, room) : room;
  return neededHeight(c, s, cw) + static_cast<int>(p.top + p.bottom);
}

}  // namespace

void placeFloat(CControlUI* child, const RECT& inner) {
  SIZE s = child->estimateSize(SIZE{width(inner), height(inner)});
  POINT xy = child->getFixedXY();
  // Without a width of its own, the child reaches from its fixed x to the right edge of inner.
  // Example: inner 200 wide with x 30 gives 170. A fixed x beyond the edge gives a negative width,
  // which is clamped to 0 below.
  int w = s.cx > 0 ? s.cx : width(inner) - xy.x;
  int h = s.cy > 0 ? s.cy : height(inner) - xy.y;
  RECT rc = {inner.left + xy.x, inner.top + xy.y, inner.left + xy.x + std::max(0, w), inner.top + xy.y + std::max(0, h)};
  child->setPos(rc);
}

// ---------------------------------------------------------------- StackLayout
void StackLayout::layout(CContainerUI& container, const RECT& inner) {
  for (int i = 0; i < container.getCount(); ++i) {
    CControlUI* c = container.getItemAt(i);
    if (!c->isVisible()) continue;
    // Floating children are placed in the same pass and do not take part in the stacking.
    if (c->isFloat()) { placeFloat(c, inner); continue; }
    RECT rc = inner;
    const RECT& p = c->getPadding();
    rc.left += p.left; rc.top += p.top; rc.right -= p.right; rc.bottom -= p.bottom;
    SIZE s = c->estimateSize(SIZE{width(rc), height(rc)});
    // A child's own size can only shrink it inside the padded area, never make it larger, and it
    // stays anchored at the top left of that area.
    if (s.cx > 0 && s.cx < width(rc)) rc.right = rc.left + s.cx;
    if (s.cy > 0 && s.cy < height(rc)) rc.bottom = rc.top + s.cy;
    c->setPos(rc);
  }
}

SIZE StackLayout::preferredSize(CContainerUI& container, SIZE available) {
  SIZE out = {0, 0};
  for (int i = 0; i < container.getCount(); ++i) {
    CControlUI* c = container.getItemAt(i);
    if (!placed(c)) continue;
    const RECT& p = c->getPadding();
    // Each child is offered the available size minus its own padding.
    SIZE s = c->estimateSize(SIZE{available.cx - p.left - p.right, available.cy - p.top - p.bottom});
    // Sizes of 0 mean "none asked", so an axis where no child has a size stays 0 in the result.
    if (s.cx > 0) out.cx = std::max<LONG>(out.cx, s.cx + p.left + p.right);
    if (s.cy > 0) out.cy = std::max<LONG>(out.cy, s.cy + p.top + p.bottom);
  }
  return out;
}

int StackLayout::heightForWidth(CContainerUI& container, int w) {
  int out = 0;
  for (int i = 0; i < container.getCount(); ++i) {
    CControlUI* c = container.getItemAt(i);
    // Children overlap, so the tallest padded child sets the height instead of a sum.
    if (placed(c)) out = std::max(out, paddedHeightForWidth(c, w));
  }
  return out;
}

// ---------------------------------------------------------------- BoxLayout
// Along the axis is "main", across it "cross"; a rectangle's sides are read through the axis.
namespace {
// Reading a rectangle, padding or size through vertical lets one body of code serve both row and
// column. The main axis is y for a column and x for a row.
struct AxisView {
  bool vertical;
  LONG mainStart(const RECT& r) const { return vertical ? r.top : r.left; }
  LONG crossStart(const RECT& r) const { return vertical ? r.left : r.top; }
  int mainLen(const RECT& r) const { return vertical ? height(r) : width(r); }
  int crossLen(const RECT& r) const { return vertical ? width(r) : height(r); }
  LONG mainBefore(const RECT& p) const { return vertical ? p.top : p.left; }
  LONG mainAfter(const RECT& p) const { return vertical ? p.bottom : p.right; }
  LONG crossBefore(const RECT& p) const { return vertical ? p.left : p.top; }
  LONG crossAfter(const RECT& p) const { return vertical ? p.right : p.bottom; }
  LONG main(SIZE s) const { return vertical ? s.cy : s.cx; }
  LONG cross(SIZE s) const { return vertical ? s.cx : s.cy; }
  SIZE size(int mainLen, int crossLen) const { return vertical ? SIZE{crossLen, mainLen} : SIZE{mainLen, crossLen}; }
  RECT rect(int main0, int cross0, int mainLen, int crossLen) const {
    return vertical ? RECT{cross0, main0, cross0 + crossLen, main0 + mainLen}
                    : RECT{main0, cross0, main0 + mainLen, cross0 + crossLen};
  }
};
}  // namespace

void BoxLayout::layout(CContainerUI& container, const RECT& inner) {
  const AxisView v{axis_ == Axis::Vertical};
  const int avail = v.mainLen(inner), crossRoom = v.crossLen(inner);
  const int gap = container.getChildPadding();
  int fixedTotal = 0, flexible = 0, count = 0;
  // Sizes are indexed by child position, so the second pass can look them up. Children that are
  // not placed keep {0, 0}.
  std::vector<SIZE> sizes(container.getCount());
  for (int i = 0; i < container.getCount(); ++i) {
    CControlUI* c = container.getItemAt(i);
    if (!placed(c)) continue;
    const RECT& p = c->getPadding();
    // Each child is estimated against the whole main length, not what is left after its siblings.
    sizes[i] = c->estimateSize(v.size(avail, crossRoom - v.crossBefore(p) - v.crossAfter(p)));
    if (v.main(sizes[i]) > 0) fixedTotal += v.main(sizes[i]); else ++flexible;
    // Main-axis padding counts for every placed child, flexible ones included, so only the bare
    // content room is shared.
    fixedTotal += v.mainBefore(p) + v.mainAfter(p);
    ++count;
  }
  if (count > 1) fixedTotal += gap * (count - 1);
  // Example: avail 300, one child 80 wide, two flexible, no padding, gap 10 gives fixedTotal 80 +
  // 20 = 100 and share 200 / 2 = 100. The integer remainder of the division is left unused at the
  // end.
  const int share = flexible ? std::max(0, avail - fixedTotal) / flexible : 0;
  const unsigned align = container.getChildAlign();
  const unsigned centre = v.vertical ? kAlignVCenter : kAlignCenter, end = v.vertical ? kAlignBottom : kAlignRight;
  int at = v.mainStart(inner);
  // Alignment moves the run only when no child is flexible, because a flexible child already takes
  // the spare room. Centre is tested before end, so centre wins when both flags are set.
  if (!flexible && (align & centre)) at += std::max(0, avail - fixedTotal) / 2;
  else if (!flexible && (align & end)) at += std::max(0, avail - fixedTotal);
  for (int i = 0; i < container.getCount(); ++i) {
    CControlUI* c = container.getItemAt(i);
    if (!c->isVisible()) continue;
    if (c->isFloat()) { placeFloat(c, inner); continue; }
    const RECT& p = c->getPadding();
    const int mainLen = v.main(sizes[i]) > 0 ? static_cast<int>(v.main(sizes[i])) : share;
    const int room = crossRoom - v.crossBefore(p) - v.crossAfter(p);
    // Across a row, an auto-height child is as high as the width it was given needs.
    const int own = !v.vertical && c->autoHeight() ? neededHeight(c, sizes[i], mainLen) : v.cross(sizes[i]);
    // A child without a size across the axis, or a size of 0, takes the whole room across it; a
    // larger size is cut to the room.
    const int crossLen = own > 0 ? std::min(own, room) : room;
    int crossAt = v.crossStart(inner) + v.crossBefore(p);
    if (centerAcross_ && own > 0 && crossLen < room) crossAt += (room - crossLen) / 2;
    const int start = at + v.mainBefore(p);
    c->setPos(v.rect(start, crossAt, mainLen, std::max(0, crossLen)));
    // The next child starts after this one's main-axis padding and one gap, including after the
    // last child, where the value is no longer used.
    at = start + mainLen + v.mainAfter(p) + gap;
  }
}

SIZE BoxLayout::preferredSize(CContainerUI& container, SIZE available) {
  const AxisView v{axis_ == Axis::Vertical};
  int mainTotal = 0, crossMax = 0, count = 0;
  for (int i = 0; i < container.getCount(); ++i) {
    CControlUI* c = container.getItemAt(i);
    if (!placed(c)) continue;
    const RECT& p = c->getPadding();
    SIZE s = c->estimateSize(v.size(v.main(available), v.cross(available) - v.crossBefore(p) - v.crossAfter(p)));
    // A flexible child adds only its padding along the axis, so the result is the minimum the
    // fixed children need.
    mainTotal += std::max<LONG>(0, v.main(s)) + v.mainBefore(p) + v.mainAfter(p);
    if (v.cross(s) > 0) crossMax = std::max<int>(crossMax, v.cross(s) + v.crossBefore(p) + v.crossAfter(p));
    ++count;
  }
  if (count > 1) mainTotal += container.getChildPadding() * (count - 1);
  return v.size(mainTotal, crossMax);
}

int BoxLayout::heightForWidth(CContainerUI& container, int w) {
  const int gap = container.getChildPadding();
  if (axis_ == Axis::Vertical) {
    int total = 0, count = 0;
    for (int i = 0; i < container.getCount(); ++i) {
      CControlUI* c = container.getItemAt(i);
      if (!placed(c)) continue;
      // A column stacks its children, so the padded heights add up, with one gap between each
      // pair.
      total += paddedHeightForWidth(c, w);
      ++count;
    }
    return total + (count > 1 ? gap * (count - 1) : 0);
  }
  // A row: the widths as the layout shares them, then the highest child.
  int fixedTotal = 0, flexible = 0, count = 0;
  std::vector<SIZE> sizes(container.getCount());
  for (int i = 0; i < container.getCount(); ++i) {
    CControlUI* c = container.getItemAt(i);
    if (!placed(c)) continue;
    const RECT& p = c->getPadding();
    // Unlike layout, each child is estimated at the full width w with height 0, and its padding is
    // not taken off first.
    sizes[i] = c->estimateSize(SIZE{w, 0});
    if (sizes[i].cx > 0) fixedTotal += sizes[i].cx; else ++flexible;
    fixedTotal += p.left + p.right;
    ++count;
  }
  if (count > 1) fixedTotal += gap * (count - 1);
  const int share = flexible ? std::max(0, w - fixedTotal) / flexible : 0;
  int out = 0;
  for (int i = 0; i < container.getCount(); ++i) {
    CControlUI* c = container.getItemAt(i);
    if (!placed(c)) continue;
    const RECT& p = c->getPadding();
    int cw = sizes[i].cx > 0 ? static_cast<int>(sizes[i].cx) : share;
    // The row is as high as its tallest child at the width it would receive.
    out = std::max(out, neededHeight(c, sizes[i], cw) + static_cast<int>(p.top + p.bottom));
  }
  return out;
}

// ---------------------------------------------------------------- WrapRowLayout
namespace {
struct WrapItem {
  CControlUI* control;
  // w and h exclude padding; the padding is read from the control again when the items are placed.
  int w, h;  // without padding
};
struct WrapLine {
  std::vector<WrapItem> items;
  int width = 0, height = 0;
};

std::vector<WrapLine> wrapLines(CContainerUI& container, int room) {
  const int gap = container.getChildPadding();
  std::vector<WrapLine> lines;
  for (int i = 0; i < container.getCount(); ++i) {
    CControlUI* c = container.getItemAt(i);
    if (!placed(c)) continue;
    const RECT& p = c->getPadding();
    SIZE s = c->estimateSize(SIZE{room, 0});
    // A child without a width of its own fills the room beside its padding, so its outer width
    // equals the room and the next child starts a new line.
    int w = s.cx > 0 ? static_cast<int>(s.cx) : std::max(0, static_cast<int>(room - p.left - p.right));
    int h = neededHeight(c, s, w);
    int outer = w + p.left + p.right;
    // The first item on a line is always accepted, even when it is wider than the room. Example:
    // room 200, gap 10 and outer widths 90, 90, 90: 90 + 10 + 90 = 190 fits, but 190 + 10 + 90 =
    // 290 does not, so the third item opens line two.
    if (lines.empty() || (!lines.back().items.empty() && lines.back().width + gap + outer > room))
      lines.emplace_back();
    WrapLine& line = lines.back();
    if (!line.items.empty()) line.width += gap;
    line.width += outer;
    line.height = std::max(line.height, h + static_cast<int>(p.top + p.bottom));
    line.items.push_back(WrapItem{c, w, h});
  }
  return lines;
}
}  // namespace

void WrapRowLayout::layout(CContainerUI& container, const RECT& inner) {
  const int gap = container.getChildPadding();
  const unsigned align = container.getChildAlign();
  int y = inner.top;
  for (const WrapLine& line : wrapLines(container, width(inner))) {
    int x = inner.left;
    // Each line is aligned on its own, so lines of different widths can start at different x.
    if (align & kAlignCenter) x += std::max(0, width(inner) - line.width) / 2;
    else if (align & kAlignRight) x += std::max(0, width(inner) - line.width);
    for (const WrapItem& item : line.items) {
      const RECT& p = item.control->getPadding();
      int room = line.height - p.top - p.bottom;
      int top = y + p.top + std::max(0, room - item.h) / 2;  // lower children in the middle of the line
      item.control->setPos(RECT{x + p.left, top, x + p.left + item.w, top + item.h});
      // The next x adds the item's width, both horizontal paddings and the gap.
      x += item.w + p.left + p.right + gap;
    }
    y += line.height + gap;
  }
  // Floating children are placed after the flow, at their fixed positions.
  for (int i = 0; i < container.getCount(); ++i) {
    CControlUI* c = container.getItemAt(i);
    if (c->isVisible() && c->isFloat()) placeFloat(c, inner);
  }
}

SIZE WrapRowLayout::preferredSize(CContainerUI& container, SIZE available) {
  // Everything in one line, when there is room for it.
  std::vector<WrapLine> one = wrapLines(container, 0x3FFFFFFF);
  if (one.empty()) return SIZE{0, 0};
  // The height is measured at the available width when there is one; otherwise it is measured at
  // the single-line width.
  return SIZE{one[0].width, heightForWidth(container, available.cx > 0 ? available.cx : one[0].width)};
}

int WrapRowLayout::heightForWidth(CContainerUI& container, int w) {
  std::vector<WrapLine> lines = wrapLines(container, w);
  int total = 0;
  for (const WrapLine& line : lines) total += line.height;
  if (lines.size() > 1) total += container.getChildPadding() * static_cast<int>(lines.size() - 1);
  return total;
}

// ---------------------------------------------------------------- FittingRowLayout
FittingRowLayout::Own& FittingRowLayout::own(CControlUI* child) {
  // The lookup runs over every entry by accessible id. On the first visit the child's current
  // settings are recorded as its own, and later visits return that record even after this layout
  // has changed the child.
  for (Own& o : own_)
    if (o.id == child->accessibleId()) return o;
  own_.push_back(Own{child->accessibleId(), child->getTextPadding(), child->getPadding(), child->getFont(),
                     child->getFixedWidth(), child->autoWidth(), child->isMultiline()});
  return own_.back();
}

void FittingRowLayout::layout(CContainerUI& container, const RECT& inner) {
  CPaintManagerUI* pm = container.getManager();
  std::vector<CControlUI*> items;
  for (int i = 0; i < container.getCount(); ++i)
    if (placed(container.getItemAt(i))) items.push_back(container.getItemAt(i));
  const int available = width(inner);
  const double scale = UiResources::scale();
  // Settings of one level: 0 the buttons' own, 1.. a step.
  auto settings = [&](const Own& o, int level, RECT& textPadding, RECT& padding, int& font) {
    textPadding = o.textPadding;
    padding = o.padding;
    font = o.font;
    if (level == 0) return;
    const Step& s = steps_[level - 1];
    // Step paddings are given unscaled and are scaled here on every call.
    textPadding = scaleRect(s.textPadding, scale);
    padding = scaleRect(s.padding, scale);
    if (s.font >= 0) font = s.font;
  };
  auto needed = [&](int level) {
    int total = 0;
    for (CControlUI* c : items) {
      const Own& o = own(c);
      RECT tp, p;
      int font;
      settings(o, level, tp, p, font);
      // Auto-width buttons are measured as their text in the level's font plus the text padding.
      // Buttons without auto-width, or any button when there is no manager, count their recorded
      // fixed width.
      int w = o.autoWidth && pm ? pm->getTextWidth(c->getText(), font) + tp.left + tp.right : o.fixedWidth;
      total += w + p.left + p.right;
    }
    return total;
  };
  int level = 0;
  const int levels = static_cast<int>(steps_.size());
  while (level <= levels && needed(level) > available) ++level;
  lastLevel_ = level;
  const bool wrap = level > levels;
  // When wrapping, the buttons keep the last step's padding and font; with no steps, their own.
  const int settingsLevel = std::min(level, levels);
  // The level's settings, each written only when it changes, so that the pass asks for no other.
  for (CControlUI* c : items) {
    const Own& o = own(c);
    RECT tp, p;
    int font;
    settings(o, settingsLevel, tp, p, font);
    if (wrap) tp = scaleRect(wrapTextPadding_, scale);
    const RECT& current = c->getPadding();
    // Padding and font are written only when they differ, and the fixed width below only when not
    // wrapping. Text padding is always written.
    if (!EqualRect(&current, &p)) c->setPadding(p);
    c->setTextPadding(tp);
    if (c->getFont() != font) c->setFont(font);
    c->setAutoWidth(wrap ? false : o.autoWidth);
    c->setMultiline(wrap ? true : o.multiline);
    if (!wrap && c->getFixedWidth() != o.fixedWidth) c->setFixedWidth(o.fixedWidth);
  }
  // Without a paint manager, texts cannot be measured, so the wrapped buttons keep their current
  // fixed widths.
  if (wrap && !items.empty() && pm) {
    // Every button keeps room for its widest word; what is left is shared in proportion to the
    // rest of each text.
    const int margin = UiResources::scaled(wrapMargin_);
    std::vector<int> natural, least;
    int room = available;
    for (CControlUI* c : items) {
      // Room is the row's width minus every button's horizontal padding, so only content widths
      // are shared.
      room -= c->getPadding().left + c->getPadding().right;
      std::wstring plain = plainText(c->getText());
      int widest = 0;
      size_t from = 0;
      // Words are split at single spaces. Runs of spaces give empty pieces, which are skipped, and
      // the loop ends once from passes the end of the text.
      while (from <= plain.size()) {
        size_t stop = plain.find(L' ', from);
        if (stop == std::wstring::npos) stop = plain.size();
        // Widths are measured in the font just assigned for this level, since setFont ran above.
        if (stop > from) widest = std::max(widest, pm->getTextWidth(plain.substr(from, stop - from), c->getFont()));
        from = stop + 1;
      }
      natural.push_back(pm->getTextWidth(plain, c->getFont()) + margin);
      least.push_back(widest + margin);
    }
    int leastTotal = 0, restTotal = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      leastTotal += least[i];
      restTotal += natural[i] - least[i];
    }
    const int n = static_cast<int>(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      int w;
      // When even the widest words do not fit, or no room is left, every button gets an equal
      // share of the room, clamped to 0. Otherwise room 300, least 60 and 80, natural 160 and 120
      // leave 160 to share over a rest of 140: 60 + 160*100/140 = 174 and 80 + 160*40/140 = 125.
      if (leastTotal > room || room <= 0) w = std::max(0, room) / n;
      else if (restTotal > 0) w = least[i] + (room - leastTotal) * (natural[i] - least[i]) / restTotal;
      else w = least[i] + (room - leastTotal) / n;
      if (items[i]->getFixedWidth() != w) items[i]->setFixedWidth(w);
    }
  }
  // The box layout then places the buttons using the padding, font and widths written above.
  BoxLayout::layout(container, inner);
}

}  // namespace framework
