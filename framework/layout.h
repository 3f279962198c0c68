// How a container places its children: a layout manager per container. The box layout stacks the
// children along one axis (the vertical and horizontal layouts of the skins), the stack layout puts
// every child over the whole area (a plain container), the wrapping row breaks a row of buttons
// into lines, and the fitting row narrows its buttons step by step until they fit.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace framework {

class CControlUI;
class CContainerUI;

// Every size here is in display pixels, inside the container's inset (the container adds it).
class LayoutManager {
 public:
  virtual ~LayoutManager() = default;
  // Places the container's shown children inside `inner` (logical coordinates).
  virtual void layout(CContainerUI& container, const RECT& inner) = 0;
  // The room the children ask for when given `available`; 0 on an axis where they ask for none
  // (a child without a size of its own takes what it is given).
  virtual SIZE preferredSize(CContainerUI& container, SIZE available) = 0;
  // The height the children need at `width`.
  virtual int heightForWidth(CContainerUI& container, int width) = 0;
};

// Every child over the whole area, each at its own size from the top left.
class StackLayout : public LayoutManager {
 public:
  void layout(CContainerUI& container, const RECT& inner) override;
  SIZE preferredSize(CContainerUI& container, SIZE available) override;
  int heightForWidth(CContainerUI& container, int width) override;
};

enum class Axis { Horizontal, Vertical };

// The children one after another along the axis, `childpadding` apart. A child with a size along
// the axis keeps it; the others share what is left equally. When none shares, the container's
// child alignment (center, right / vcenter, bottom) moves the run. Across the axis a child takes the
// whole room unless it has a size of its own, which is placed at the start or in the middle
// (`centerAcross`; the horizontal layout centres, the vertical one starts at the left).
class BoxLayout : public LayoutManager {
 public:
  explicit BoxLayout(Axis axis, bool centerAcross) : axis_(axis), centerAcross_(centerAcross) {}
  Axis axis() const { return axis_; }
  void layout(CContainerUI& container, const RECT& inner) override;
  SIZE preferredSize(CContainerUI& container, SIZE available) override;
  int heightForWidth(CContainerUI& container, int width) override;

 private:
  Axis axis_;
  bool centerAcross_;
};

// A row that goes on in a new line when the next child would pass the right edge. Children keep
// their own width (a child without one takes a line of its own) and height; a line is as high as
// its highest child and sits `childpadding` below the one before; each line is aligned by the
// container's child alignment (left, center, right).
class WrapRowLayout : public LayoutManager {
 public:
  void layout(CContainerUI& container, const RECT& inner) override;
  SIZE preferredSize(CContainerUI& container, SIZE available) override;
  int heightForWidth(CContainerUI& container, int width) override;
};

// A horizontal row of buttons that fits its width: when the buttons are wider than the row, each
// step in turn gives every button the step's text padding, padding and font (unscaled values, as in
// a layout; font -1 keeps the button's own) until they fit. Still too wide, the texts wrap inside
// the buttons: each keeps room for its widest word, and what is left is shared in proportion to the
// rest of each text. Each pass starts again from the buttons' own settings, so a row that has room
// again shows them as the skin made them.
class FittingRowLayout : public BoxLayout {
 public:
  struct Step {
    RECT textPadding;
    RECT padding;
    int font;  // -1: unchanged
  };
  // `wrapTextPadding`: the buttons' text padding once their texts wrap; `wrapMargin`: the room
  // each button keeps beside its text when the widths are shared.
  FittingRowLayout(std::vector<Step> steps, RECT wrapTextPadding, int wrapMargin)
      : BoxLayout(Axis::Horizontal, true), steps_(std::move(steps)), wrapTextPadding_(wrapTextPadding),
        wrapMargin_(wrapMargin) {}
  void layout(CContainerUI& container, const RECT& inner) override;
  // The step the last pass needed: 0 none, 1.. the steps, steps + 1 wrapped texts.
  int lastLevel() const { return lastLevel_; }

 private:
  struct Own {
    unsigned id;
    RECT textPadding, padding;
    int font, fixedWidth;
    bool autoWidth, multiline;
  };
  Own& own(CControlUI* child);
  std::vector<Step> steps_;
  RECT wrapTextPadding_;
  int wrapMargin_;
  std::vector<Own> own_;
  int lastLevel_ = 0;
};

// Places a floating child at its fixed position inside `inner`.
void placeFloat(CControlUI* child, const RECT& inner);

}  // namespace framework
