/*
 * Tests the owners of GDI objects and device contexts. GetObjectType returns 0 once a handle has
 * been deleted, which tells whether an owner deleted, kept or handed on its handle. expectOwns
 * runs the same delete, move and release checks for the font, bitmap, brush and region owners. The
 * SelectScope tests show selections undone in reverse order as scopes end, and the window and
 * paint DC tests check that each DC belongs to its window and that painting validates it.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <utility>

#include "utility/unique_resource.h"

namespace {

// A negative height asks GDI for a character height of 12 logical units rather than a cell height.
HFONT makeFont() {
  LOGFONTW lf = {};
  lf.lfHeight = -12;
  lf.lfCharSet = DEFAULT_CHARSET;
  wcscpy(lf.lfFaceName, L"Tahoma");
  return CreateFontIndirectW(&lf);
}

HBITMAP makeBitmap() {
  // A null window gives the screen DC, so the 4×4 bitmap is compatible with the screen.
  utility::WindowDc screen(nullptr);
  return CreateCompatibleBitmap(screen.get(), 4, 4);
}

// Each kind of owner deletes its object when it goes, gives it up on release, and hands it on when moved.
template <class Owner>
void expectOwns(typename Owner::type (*make)(), DWORD kind) {
  // make is a plain function pointer; the lambdas in the test convert to it because they capture
  // nothing.
  typename Owner::type handle = make();
  ASSERT_NE(handle, nullptr);
  {
    Owner owner(handle);
    EXPECT_EQ(GetObjectType(handle), kind);
    Owner moved(std::move(owner));
    // After the move the source owner holds nothing, so only moved deletes the handle.
    EXPECT_FALSE(owner.valid());
    EXPECT_EQ(moved.get(), handle);
    EXPECT_EQ(GetObjectType(handle), kind) << "a move does not delete";
  }
  EXPECT_EQ(GetObjectType(handle), 0u) << "the owner deletes what it holds";

  typename Owner::type kept = make();
  {
    Owner owner(kept);
    // release hands the handle back, and the owner no longer deletes it; the test deletes it
    // itself below.
    EXPECT_EQ(owner.release(), kept);
  }
  EXPECT_EQ(GetObjectType(kept), kind) << "a released object stays";
  DeleteObject(kept);
}

TEST(GdiOwnersTest, EachKindDeletesItsObject) {
  expectOwns<utility::UniqueFont>(makeFont, OBJ_FONT);
  expectOwns<utility::UniqueBitmap>(makeBitmap, OBJ_BITMAP);
  expectOwns<utility::UniqueBrush>([] { return CreateSolidBrush(RGB(1, 2, 3)); }, OBJ_BRUSH);
  expectOwns<utility::UniqueRegion>([] { return CreateRectRgn(0, 0, 5, 5); }, OBJ_REGION);
}

TEST(GdiOwnersTest, MemoryDcIsDeleted) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  {
    utility::UniqueMemoryDc mem(dc);
    EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
    utility::UniqueMemoryDc other;
    // Move-assignment into an empty owner; the DC lives on until other ends.
    other = std::move(mem);
    EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
  }
  EXPECT_EQ(GetObjectType(dc), 0u);
}

TEST(GdiOwnersTest, SelectScopePutsThePreviousObjectBack) {
  utility::UniqueMemoryDc mem(CreateCompatibleDC(nullptr));
  ASSERT_TRUE(mem);
  HGDIOBJ firstBitmap = GetCurrentObject(mem.get(), OBJ_BITMAP);
  HGDIOBJ firstFont = GetCurrentObject(mem.get(), OBJ_FONT);
  HGDIOBJ firstPen = GetCurrentObject(mem.get(), OBJ_PEN);
  HBITMAP bitmapHandle = nullptr;
  {
    utility::UniqueBitmap bitmap(makeBitmap());
    utility::UniqueFont font(makeFont());
    bitmapHandle = bitmap.get();
    // The scopes are declared after the owners, so they end first and the bitmap and font are
    // deselected before their owners delete them.
    utility::SelectScope useBitmap(mem.get(), bitmap.get());
    utility::SelectScope useFont(mem.get(), font.get());
    EXPECT_TRUE(useBitmap.selected());
    EXPECT_EQ(GetCurrentObject(mem.get(), OBJ_BITMAP), bitmap.get());
    EXPECT_EQ(GetCurrentObject(mem.get(), OBJ_FONT), font.get());
    {
      // Nested scopes of one kind unwind one step at a time.
      utility::SelectScope nullPen(mem.get(), GetStockObject(NULL_PEN));
      // whitePen replaces the null pen; on exit it restores the null pen, then nullPen restores
      // firstPen.
      utility::SelectScope whitePen(mem.get(), GetStockObject(WHITE_PEN));
      EXPECT_EQ(GetCurrentObject(mem.get(), OBJ_PEN), GetStockObject(WHITE_PEN));
    }
    EXPECT_EQ(GetCurrentObject(mem.get(), OBJ_PEN), firstPen);
  }
  // The scopes ended before the owners, so the DC holds its own objects again and the owners could
  // delete theirs.
  EXPECT_EQ(GetCurrentObject(mem.get(), OBJ_BITMAP), firstBitmap);
  EXPECT_EQ(GetCurrentObject(mem.get(), OBJ_FONT), firstFont);
  // The bitmap owner deleted its handle, which holds because the scope had deselected it first.
  EXPECT_EQ(GetObjectType(bitmapHandle), 0u);
}

TEST(GdiOwnersTest, SelectScopeWithoutDcOrObjectDoesNothing) {
  utility::SelectScope noDc(nullptr, GetStockObject(WHITE_PEN));
  EXPECT_FALSE(noDc.selected());
  utility::UniqueMemoryDc mem(CreateCompatibleDC(nullptr));
  HGDIOBJ pen = GetCurrentObject(mem.get(), OBJ_PEN);
  {
    // With no object nothing is selected, so there is nothing to restore on exit.
    utility::SelectScope noObject(mem.get(), nullptr);
    EXPECT_FALSE(noObject.selected());
  }
  EXPECT_EQ(GetCurrentObject(mem.get(), OBJ_PEN), pen);
}

TEST(GdiOwnersTest, WindowAndPaintDcsAreGivenBack) {
  // A visible popup gives the window a client area that can be invalidated and painted.
  HWND hwnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(hwnd, nullptr);
  {
    utility::WindowDc dc(hwnd);
    ASSERT_TRUE(dc);
    EXPECT_EQ(WindowFromDC(dc.get()), hwnd);
  }
  InvalidateRect(hwnd, nullptr, FALSE);
  // The update region must exist here for the check after PaintDc to show that it was cleared.
  EXPECT_TRUE(GetUpdateRect(hwnd, nullptr, FALSE));
  {
    utility::PaintDc paint(hwnd);
    ASSERT_TRUE(paint);
    // paint() exposes the paint structure, whose DC is the one the owner holds.
    EXPECT_EQ(paint.paint().hdc, paint.get());
    EXPECT_EQ(WindowFromDC(paint.get()), hwnd);
  }
  // BeginPaint and EndPaint validated the window: nothing is left to paint.
  EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));
  DestroyWindow(hwnd);
}

}  // namespace
