/*
 * Decodes the built-in PNG icon images into icons, each call decoding afresh: programIcons bundles
 * every size, programIcon picks one.
 */
#include "app/Icon.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/mstream.h>

namespace {

wxIcon iconOf(const IconImage& image) {
  // Registers the PNG decoder on first use, which reading the image from memory needs.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxMemoryInputStream in(image.png, image.length);
  wxIcon icon;
  icon.CopyFromBitmap(wxBitmap(wxImage(in, wxBITMAP_TYPE_PNG)));
  return icon;
}

}  // namespace

wxIconBundle programIcons() {
  wxIconBundle icons;
  for (std::size_t i = 0; i < kIconImageCount; ++i) icons.AddIcon(iconOf(kIconImages[i]));
  return icons;
}

wxIcon programIcon(int size) {
  // The images run from smallest to largest, so the first that is large enough is the smallest
  // that fits.
  for (std::size_t i = 0; i < kIconImageCount; ++i)
    if (kIconImages[i].size >= size) return iconOf(kIconImages[i]);
  return iconOf(kIconImages[kIconImageCount - 1]);
}
